// The five quick options as the main window starts them and changes them.
import type { GameOptions } from '../bridge/records';
import { LOCAL_SETTING, readSetting, writeSetting, type SettingsStorage } from '../storage/localSettings';
import type { Size } from './resolutions';

const DECIMAL = /^[0-9]+$/;

function storedDimension(text: string | null, fallback: number): number {
  if (text === null || !DECIMAL.test(text)) return fallback;
  const value = Number(text);
  return value > 0 && value <= 0xffffffff ? value : fallback;
}

export function defaultGameOptions(storage?: SettingsStorage): GameOptions {
  return {
    chat_mode: 0,
    enable_quick_slots: true,
    enable_viewports: false,
    width: storedDimension(readSetting(LOCAL_SETTING.resolutionWidth, storage), 1280),
    height: storedDimension(readSetting(LOCAL_SETTING.resolutionHeight, storage), 720),
  };
}

export function rememberResolution(size: Size, storage?: SettingsStorage): void {
  writeSetting(LOCAL_SETTING.resolutionWidth, String(size.width), storage);
  writeSetting(LOCAL_SETTING.resolutionHeight, String(size.height), storage);
}

export function fullscreenStored(storage?: SettingsStorage): boolean {
  return readSetting(LOCAL_SETTING.fullscreen, storage) === 'true';
}

export function storeFullscreen(on: boolean, storage?: SettingsStorage): void {
  writeSetting(LOCAL_SETTING.fullscreen, on ? 'true' : 'false', storage);
}

// Fullscreen runs the game at the screen's own size; viewports do not go with it.
export function fullscreenOptions(options: GameOptions, screen: Size): GameOptions {
  return { ...options, width: screen.width, height: screen.height, enable_viewports: false };
}

export function chatModeLabel(mode: number): string {
  return mode === 1 ? 'Modern Chat' : 'Classic Chat';
}

// The settings form's choices, the size it saves and the checks it makes before saving.
import type { GameConfig } from '../bridge/records';
import { LOCAL_SETTING, readSetting, type SettingsStorage } from '../storage/localSettings';

export interface Size {
  width: number;
  height: number;
}

export const MONITOR_RESOLUTIONS: readonly Size[] = [
  { width: 1024, height: 768 },
  { width: 1280, height: 720 },
  { width: 1366, height: 768 },
  { width: 1600, height: 900 },
  { width: 1920, height: 1080 },
  { width: 2560, height: 1440 },
  { width: 3840, height: 2160 },
];

export const DISPLAY_SCALES: readonly number[] = [100, 125, 150, 175, 200];

export const TOGGLE_KEYS: readonly string[] = [
  ...Array.from({ length: 12 }, (_, i) => `F${i + 1}`),
  'INSERT',
  'DELETE',
  'HOME',
  'END',
  'PAGEUP',
  'PAGEDOWN',
];

export const sizeValue = (size: Size) => `${size.width}x${size.height}`;
export const sizeText = (size: Size) => `${size.width} x ${size.height}`;

export function parseSizeValue(value: string): Size | null {
  return MONITOR_RESOLUTIONS.find((size) => sizeValue(size) === value) ?? null;
}

// A stored scale that is no positive number would divide by nothing; it reads as 100 %.
export function storedDisplayScale(storage?: SettingsStorage): number {
  const text = readSetting(LOCAL_SETTING.displayScale, storage);
  const value = text === null || text.trim() === '' ? NaN : Number(text);
  return Number.isFinite(value) && value > 0 ? value : 100;
}

export function storedAutoCheckUpdates(storage?: SettingsStorage): boolean {
  return readSetting(LOCAL_SETTING.autoCheckUpdates, storage) !== 'false';
}

export function storedFullscreen(storage?: SettingsStorage): boolean {
  return readSetting(LOCAL_SETTING.fullscreen, storage) === 'true';
}

// The window the game opens at this display scale for a monitor resolution.
export function scaledSize(monitor: Size, scale: number): Size {
  return { width: Math.round(monitor.width / (scale / 100)), height: Math.round(monitor.height / (scale / 100)) };
}

// config.ini keeps the scaled size, so the monitor resolution it came from is found again by
// scaling each choice; only a size that no choice scales to is read as a monitor resolution
// itself. Saving an unchanged form therefore writes the same size again.
export function monitorForConfig(config: Size, scale: number): Size | null {
  const same = (a: Size, b: Size) => a.width === b.width && a.height === b.height;
  return (
    MONITOR_RESOLUTIONS.find((monitor) => same(scaledSize(monitor, scale), config)) ??
    MONITOR_RESOLUTIONS.find((monitor) => same(monitor, config)) ??
    null
  );
}

export interface SizeChoice {
  fullscreen: boolean;
  // The screen in CSS pixels.
  screen: Size;
  monitor: Size | null;
  scale: number;
  // What config.ini held when the form was loaded.
  loaded: Size;
}

// Without a monitor resolution the form has nothing to scale and keeps the size it loaded.
export function sizeToSave(choice: SizeChoice): Size {
  if (choice.fullscreen) return { width: choice.screen.width, height: choice.screen.height };
  if (choice.monitor === null) return choice.loaded;
  return scaledSize(choice.monitor, choice.scale);
}

export type NumberKey =
  | 'sleep_time'
  | 'main_window_x'
  | 'main_window_y'
  | 'damage_popout_x'
  | 'damage_popout_y'
  | 'exp_popout_x'
  | 'exp_popout_y';

interface NumberRule {
  label: string;
  min: number;
  max: number;
}

const POSITION = { min: -2147483648, max: 2147483647 };

export const NUMBER_FIELDS: Readonly<Record<NumberKey, NumberRule>> = {
  sleep_time: { label: 'DLL Load Delay (ms)', min: 0, max: 1000 },
  main_window_x: { label: 'Main Window X', ...POSITION },
  main_window_y: { label: 'Main Window Y', ...POSITION },
  damage_popout_x: { label: 'Damage Popout X', ...POSITION },
  damage_popout_y: { label: 'Damage Popout Y', ...POSITION },
  exp_popout_x: { label: 'EXP Popout X', ...POSITION },
  exp_popout_y: { label: 'EXP Popout Y', ...POSITION },
};

export const NUMBER_KEYS = Object.keys(NUMBER_FIELDS) as NumberKey[];

export type NumberTexts = Record<NumberKey, string>;

export function numberTexts(config: GameConfig): NumberTexts {
  return Object.fromEntries(NUMBER_KEYS.map((key) => [key, String(config[key])])) as NumberTexts;
}

function ruleText(rule: NumberRule): string {
  return rule.min === 0
    ? `${rule.label} must be a whole number from ${rule.min} to ${rule.max}`
    : `${rule.label} must be a whole number (-1 for the default position)`;
}

export type NumberCheck = { ok: true; values: Record<NumberKey, number> } | { ok: false; errors: Partial<Record<NumberKey, string>> };

// A field that is empty, half typed ("-", "1."), fractional or out of range is refused here, so
// the file never receives a value the player did not finish.
export function checkNumberFields(texts: NumberTexts): NumberCheck {
  const values = {} as Record<NumberKey, number>;
  const errors: Partial<Record<NumberKey, string>> = {};
  for (const key of NUMBER_KEYS) {
    const rule = NUMBER_FIELDS[key];
    const text = texts[key].trim();
    const value = /^-?[0-9]+$/.test(text) ? Number(text) : NaN;
    if (Number.isSafeInteger(value) && value >= rule.min && value <= rule.max) values[key] = value;
    else errors[key] = ruleText(rule);
  }
  return Object.keys(errors).length === 0 ? { ok: true, values } : { ok: false, errors };
}

export function alphaPercent(alpha: number): number {
  return Math.round(alpha * 100);
}

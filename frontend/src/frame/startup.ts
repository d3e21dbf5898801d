// The frame's own start-up checks.
import { invoke, isPreview } from '../bridge/bridge';
import { LOCAL_SETTING, readSetting, writeSetting, type SettingsStorage } from '../storage/localSettings';

// Answers whether the DirectX dialog should open. Preview mode has no system to check.
export async function directXMissing(): Promise<boolean> {
  if (isPreview()) return false;
  try {
    return (await invoke('check_directx9')) === false;
  } catch (reason) {
    console.error('DirectX check failed:', reason);
    return false;
  }
}

// Only the static background exists; whatever an earlier launcher stored is read and dropped.
export function settleBackgroundSetting(storage?: SettingsStorage): void {
  readSetting(LOCAL_SETTING.animatedBackground, storage);
  writeSetting(LOCAL_SETTING.animatedBackground, 'false', storage);
}

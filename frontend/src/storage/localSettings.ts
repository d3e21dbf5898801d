// The pages' local settings: texts in the shared local storage under fixed keys.

export const LOCAL_SETTING = {
  autoCheckUpdates: 'zarn_auto_check_updates',
  fullscreen: 'zarn_fullscreen',
  displayScale: 'zarn_display_scale',
  autoLogin: 'zarn_auto_login',
  rememberMe: 'zarn_remember_me',
  launchChannel: 'zarn_launch_channel',
  launchCharacterId: 'zarn_launch_character_id',
  resolutionWidth: 'zarn_resolution_width',
  resolutionHeight: 'zarn_resolution_height',
  animatedBackground: 'zarn_animated_bg',
  authToken: 'zarn_auth_token',
  // Preview mode only.
  mockHasUpdates: 'mock_has_updates',
  mockServerOffline: 'mock_server_offline',
} as const;

export type LocalSettingKey = (typeof LOCAL_SETTING)[keyof typeof LOCAL_SETTING];

// The part of the Web Storage interface the pages use; tests hand in their own.
export type SettingsStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

// Storage can be missing or refuse access (a locked-down browser profile); the pages then work
// as if nothing were stored, and writes are dropped.
export function browserStorage(): SettingsStorage {
  try {
    if (typeof localStorage !== 'undefined') return localStorage;
  } catch {
    // fall through
  }
  return { getItem: () => null, setItem: () => {}, removeItem: () => {} };
}

export function readSetting(key: LocalSettingKey, storage: SettingsStorage = browserStorage()): string | null {
  try {
    return storage.getItem(key);
  } catch {
    return null;
  }
}

export function writeSetting(key: LocalSettingKey, value: string, storage: SettingsStorage = browserStorage()): void {
  try {
    storage.setItem(key, value);
  } catch (reason) {
    console.warn(`Could not store ${key}:`, reason);
  }
}

export function removeSetting(key: LocalSettingKey, storage: SettingsStorage = browserStorage()): void {
  try {
    storage.removeItem(key);
  } catch (reason) {
    console.warn(`Could not remove ${key}:`, reason);
  }
}

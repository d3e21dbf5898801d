// What the page sees in preview mode (a plain browser, no shell) in place of native commands.
import type { GameClientView, GameFile, Manifest, PlayGateView } from '../bridge/records';
import { previewInstalled } from './previewDownload';
import { LOCAL_SETTING, readSetting, type SettingsStorage } from '../storage/localSettings';

export const PREVIEW_GAME_PATH = 'C:\\Games\\Zarn';

export const PREVIEW_MANIFEST: Manifest = { version: 'mock-1.0', files: [] };

function previewFile(path: string, size: number): GameFile {
  return { path, size, sha1: '0'.repeat(40), required: true, optional: false, split_parts: null, verify_mode: null };
}

export function previewMissingFiles(storage?: SettingsStorage): GameFile[] {
  if (readSetting(LOCAL_SETTING.mockHasUpdates, storage) !== 'true') return [];
  const files = [previewFile('Data.wz', 1_024_000), previewFile('Map.wz', 2_048_000)];
  return files.filter((file) => !previewInstalled(file.path));
}

// The classic client, so that both preview files count as the update.
export const PREVIEW_CLIENT: GameClientView = {
  selected: 'classic',
  new_executable: 'ZarnClient.exe',
  classic_executable: 'Zarn.exe',
  new_installed: false,
  classic_installed: true,
};

export const PREVIEW_PLAY_GATE: PlayGateView = { state: 'verificationRequired', message: 'Verification required', playEnabled: false };

export function previewServerOnline(storage?: SettingsStorage): boolean {
  return readSetting(LOCAL_SETTING.mockServerOffline, storage) !== 'true';
}

// A made-up probe: server n answers after 80 + 15n ms with a latency of 35 + 12n ms.
export function previewProbe(server: number): { delayMs: number; latencyMs: number } {
  return { delayMs: 80 + 15 * server, latencyMs: 35 + 12 * server };
}

export function notInPreview(name: string): string {
  return `${name} is not available in preview mode`;
}

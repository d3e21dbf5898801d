import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { currentWindow, invoke, listen } from '../../src/bridge/bridge';
import { MemoryStorage, removeStandIn } from '../support/unitBridge';

let storage: MemoryStorage;

beforeEach(() => {
  removeStandIn();
  storage = new MemoryStorage();
  vi.stubGlobal('localStorage', storage);
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('preview substitutes', () => {
  it('answers the game folder and a manifest without files', async () => {
    expect(await invoke('get_game_path')).toBe('C:\\Games\\Zarn');
    expect(await invoke('download_manifest')).toEqual({ version: 'mock-1.0', files: [] });
  });

  it.each([
    { mockHasUpdates: undefined, missing: [] },
    { mockHasUpdates: 'false', missing: [] },
    {
      mockHasUpdates: 'true',
      missing: [
        { path: 'Data.wz', size: 1_024_000 },
        { path: 'Map.wz', size: 2_048_000 },
      ],
    },
  ])('with mock_has_updates $mockHasUpdates the check finds $missing.length files missing', async ({ mockHasUpdates, missing }) => {
    if (mockHasUpdates !== undefined) storage.setItem('mock_has_updates', mockHasUpdates);
    const manifest = await invoke('download_manifest');
    const files = await invoke('verify_files', { gamePath: 'C:\\Games\\Zarn', manifest });
    expect(files.map(({ path, size }) => ({ path, size }))).toEqual(missing);
    expect(files.every((file) => file.required && !file.optional && file.split_parts === null)).toBe(true);
  });

  it.each([
    { mockServerOffline: undefined, online: true },
    { mockServerOffline: 'false', online: true },
    { mockServerOffline: 'true', online: false },
  ])('with mock_server_offline $mockServerOffline the server is online: $online', async ({ mockServerOffline, online }) => {
    if (mockServerOffline !== undefined) storage.setItem('mock_server_offline', mockServerOffline);
    expect(await invoke('check_server_status')).toBe(online);
  });

  it.each([
    { server: 0, delay: 80, latency: 35 },
    { server: 3, delay: 125, latency: 71 },
  ])('server $server answers a latency of $latency ms after $delay ms', async ({ server, delay, latency }) => {
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    let answered: number | null | undefined;
    const ping = invoke('ping_server', { gamePath: 'C:\\Games\\Zarn', server }).then((value) => (answered = value));
    await vi.advanceTimersByTimeAsync(delay - 1);
    expect(answered).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    await ping;
    expect(answered).toBe(latency);
  });

  it('opens links in a new browser tab', async () => {
    const open = vi.fn();
    vi.stubGlobal('open', open);
    expect(await invoke('open_url', { url: 'https://example.test/register' })).toBeNull();
    expect(open).toHaveBeenCalledWith('https://example.test/register', '_blank', 'noopener,noreferrer');
  });
});

describe('preview sign-in and download', () => {
  it('signs in any player without a request and knows only its own token', async () => {
    const reply = await invoke('api_login', { username: 'alice', password: 'pw' });
    expect(reply).toMatchObject({ token: 'preview-token', user: { username: 'alice' } });
    const user = await invoke('api_get_user', { token: String(reply.token) });
    expect((user.characters as unknown[]).length).toBe(2);
    await expect(invoke('api_get_user', { token: 'other' })).rejects.toBe('Token expired');
    expect(await invoke('get_server_status')).toEqual({ playerCount: 128 });
  });

  it('a download moves, pauses, resumes and finishes; the next check finds the files', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'setTimeout'] });
    storage.setItem('mock_has_updates', 'true');
    const events: { state: string; progress: number; speed: number }[] = [];
    await listen('download-progress', (payload) => events.push(payload));
    const files = await invoke('verify_files', { gamePath: 'C:\\Games\\Zarn', manifest: { version: 'mock-1.0', files: [] } });
    let done = false;
    const download = invoke('download_files', { gamePath: 'C:\\Games\\Zarn', files }).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(400);
    expect(events.map((event) => event.state)).toEqual(['downloading', 'downloading']);
    await invoke('pause_download');
    await vi.advanceTimersByTimeAsync(1000);
    expect(events.at(-1)).toMatchObject({ state: 'paused', speed: 0 });
    const pausedAt = events.length;
    await invoke('resume_download');
    await vi.advanceTimersByTimeAsync(5000);
    await download;
    expect(done).toBe(true);
    const progress = events.slice(pausedAt).map((event) => event.progress);
    expect(progress).toEqual([...progress].sort((a, b) => a - b));
    expect(events.at(-1)).toMatchObject({ state: 'completed', progress: 100 });
    expect(await invoke('verify_files', { gamePath: 'C:\\Games\\Zarn', manifest: { version: 'mock-1.0', files: [] } })).toEqual([]);
  });

  it('a cancelled download answers "Download cancelled"', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'setTimeout'] });
    const download = invoke('download_files', { gamePath: 'C:\\Games\\Zarn', files: [{ path: 'Big.wz', size: 50_000_000, sha1: '', required: true, optional: false, split_parts: null, verify_mode: null }] });
    const refused = expect(download).rejects.toBe('Download cancelled');
    await vi.advanceTimersByTimeAsync(400);
    await invoke('cancel_download');
    await vi.advanceTimersByTimeAsync(400);
    await refused;
  });
});

describe('preview refusals', () => {
  it.each(['check_directx9', 'launcher_self_update_check', 'upload_pending_crash_reports', 'open_settings_window'] as const)(
    '%s has no substitute and is refused with a text',
    async (name) => {
      await expect(invoke(name as 'check_directx9')).rejects.toBe(`${name} is not available in preview mode`);
    },
  );

  it('refuses the window controls and sends no events', async () => {
    await expect(currentWindow.minimize()).rejects.toBe('Minimize is not available in preview mode');
    await expect(currentWindow.close()).rejects.toBe('Close is not available in preview mode');
    const unlisten = await listen('download-progress', () => {});
    expect(unlisten).toBeTypeOf('function');
  });
});

import { afterEach, describe, expect, it } from 'vitest';
import { currentWindow, errorText, invoke, isPreview, listen, setPreviewBridge } from '../../src/bridge/bridge';
import { previewBridge } from '../../src/preview/previewBridge';
import type { DownloadProgress } from '../../src/bridge/records';
import { installStandIn, removeStandIn } from '../support/unitBridge';

afterEach(removeStandIn);

const PROGRESS: DownloadProgress = {
  file: 'Data.wz',
  progress: 12.5,
  total_files: 2,
  current_file: 1,
  bytes_downloaded: 128,
  total_bytes: 1024,
  speed: 2048,
  time_remaining: 3,
  state: 'downloading',
  can_resume: true,
};

describe('invoke', () => {
  it('sends the name with the argument object, or an empty one, and resolves with the reply', async () => {
    const standIn = installStandIn({
      replies: { set_game_directory: { value: 'D:\\Games\\Zarn' }, get_game_path: { value: null } },
    });
    expect(await invoke('set_game_directory', { directory: 'D:\\Games' })).toBe('D:\\Games\\Zarn');
    expect(await invoke('get_game_path')).toBeNull();
    expect(standIn.calls).toEqual([
      { name: 'set_game_directory', args: { directory: 'D:\\Games' } },
      { name: 'get_game_path', args: {} },
    ]);
  });

  it('rejects with exactly the native error text', async () => {
    installStandIn({ replies: { download_files: { error: 'Download cancelled' } } });
    await expect(invoke('download_files', { gamePath: 'C:\\Zarn', files: [] })).rejects.toBe('Download cancelled');
  });

  it.each([
    { thrown: 'Token expired', text: 'Token expired' },
    { thrown: new Error('bridge broke'), text: 'bridge broke' },
    { thrown: { code: 7 }, text: '{"code":7}' },
    { thrown: undefined, text: 'undefined' },
  ])('turns a rejection with $thrown into the text "$text"', async ({ thrown, text }) => {
    expect(errorText(thrown)).toBe(text);
    (globalThis as { __ZARN_BRIDGE__?: unknown }).__ZARN_BRIDGE__ = {
      invoke: () => Promise.reject(thrown),
    };
    await expect(invoke('check_directx9')).rejects.toBe(text);
  });

  it('turns a bridge that throws instead of rejecting into a rejection', async () => {
    (globalThis as { __ZARN_BRIDGE__?: unknown }).__ZARN_BRIDGE__ = {
      invoke: () => {
        throw new TypeError('not a function');
      },
    };
    await expect(invoke('check_directx9')).rejects.toBe('not a function');
  });
});

describe('listen', () => {
  it('hands every payload to the handler until unlistened', async () => {
    const standIn = installStandIn();
    const received: DownloadProgress[] = [];
    const unlisten = await listen('download-progress', (payload) => received.push(payload));
    standIn.emit('download-progress', PROGRESS);
    standIn.emit('verification-progress', { current_file: 1 });
    unlisten();
    standIn.emit('download-progress', { ...PROGRESS, progress: 50 });
    expect(received).toEqual([PROGRESS]);
    expect(standIn.listenerCount('download-progress')).toBe(0);
  });
});

describe('current window', () => {
  it('minimises, closes and drags through the window interface', async () => {
    const standIn = installStandIn();
    await currentWindow.minimize();
    await currentWindow.startDragging();
    await currentWindow.close();
    expect(standIn.windowCalls).toEqual(['minimize', 'startDragging', 'close']);
    expect(standIn.calls).toEqual([]);
  });

  it('rejects a refused built-in with its text', async () => {
    installStandIn({ windowFailures: { close: 'window.close not allowed. Permissions associated with this command: core:window:allow-close' } });
    await expect(currentWindow.close()).rejects.toBe(
      'window.close not allowed. Permissions associated with this command: core:window:allow-close',
    );
  });
});

describe('preview mode', () => {
  it('is on exactly while the page has no shell bridge', () => {
    expect(isPreview()).toBe(true);
    installStandIn();
    expect(isPreview()).toBe(false);
  });

  it('without the stand-ins of a development build, rejects with a text that says why', async () => {
    setPreviewBridge(undefined);
    try {
      const text = "This page runs outside the launcher, so it cannot reach the launcher's native side";
      await expect(invoke('get_game_path')).rejects.toBe(text);
      await expect(currentWindow.minimize()).rejects.toBe(text);
    } finally {
      setPreviewBridge(previewBridge);
    }
  });
});

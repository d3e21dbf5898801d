import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FILE_RECHECK_INTERVAL_MS, shouldRecheckFiles, startFileRecheck } from '../../src/frame/fileRecheck';
import { DIRECTX_DOWNLOAD_URL, openLink } from '../../src/frame/links';
import { directXMissing, settleBackgroundSetting } from '../../src/frame/startup';
import { closeWindow, minimizeWindow, openSettingsWindow } from '../../src/frame/windowActions';
import type { Reply } from '../support/pageHarness';
import { MemoryStorage, installStandIn, removeStandIn } from '../support/unitBridge';

let logged: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  logged = vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  removeStandIn();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const loggedFirstWords = () => logged.mock.calls.map((call: unknown[]) => call[0]);

describe('title bar actions', () => {
  it('Settings asks for the settings window and only logs a refusal', async () => {
    const standIn = installStandIn({ replies: { open_settings_window: { error: 'Failed to create settings window: gone' } } });
    await expect(openSettingsWindow()).resolves.toBeUndefined();
    expect(standIn.calls).toEqual([{ name: 'open_settings_window', args: {} }]);
    expect(logged).toHaveBeenCalledWith('Failed to open settings:', 'Failed to create settings window: gone');
  });

  it('Minimize logs a refusal', async () => {
    installStandIn({ windowFailures: { minimize: 'not allowed' } });
    await expect(minimizeWindow()).resolves.toBeUndefined();
    expect(logged).toHaveBeenCalledWith('Minimize failed:', 'not allowed');
  });

  it.each<{ case: string; closeFailure?: string; closeWindow: Reply; commands: string[] }>([
    { case: 'the window closes itself', closeWindow: { value: null }, commands: [] },
    { case: 'a refused close asks the launcher', closeFailure: 'not allowed', closeWindow: { value: null }, commands: ['close_window'] },
    { case: 'a failed fallback is ignored', closeFailure: 'not allowed', closeWindow: { error: 'gone' }, commands: ['close_window'] },
  ])('Close: $case', async ({ closeFailure, closeWindow: reply, commands }) => {
    const standIn = installStandIn({
      replies: { close_window: reply },
      windowFailures: closeFailure ? { close: closeFailure } : {},
    });
    await expect(closeWindow()).resolves.toBeUndefined();
    expect(standIn.windowCalls).toEqual(['close']);
    expect(standIn.calls.map((call) => call.name)).toEqual(commands);
  });

  it('opens links through open_url and logs a refusal', async () => {
    const standIn = installStandIn({ replies: { open_url: { error: 'Only http and https URLs are allowed' } } });
    await openLink(DIRECTX_DOWNLOAD_URL);
    expect(standIn.calls).toEqual([{ name: 'open_url', args: { url: DIRECTX_DOWNLOAD_URL } }]);
    expect(loggedFirstWords()).toEqual(['Failed to open link:']);
  });
});

describe('start-up checks', () => {
  it.each<{ reply: Reply; missing: boolean; logs: string[] }>([
    { reply: { value: false }, missing: true, logs: [] },
    { reply: { value: true }, missing: false, logs: [] },
    { reply: { error: 'check_directx9 is not available in this build' }, missing: false, logs: ['DirectX check failed:'] },
  ])('check_directx9 answering $reply opens the dialog: $missing', async ({ reply, missing, logs }) => {
    installStandIn({ replies: { check_directx9: reply } });
    expect(await directXMissing()).toBe(missing);
    expect(loggedFirstWords()).toEqual(logs);
  });

  it('skips the DirectX check in preview mode', async () => {
    expect(await directXMissing()).toBe(false);
    expect(logged).not.toHaveBeenCalled();
  });

  it.each([{ earlier: 'true' }, { earlier: 'false' }, { earlier: '1' }, { earlier: undefined }])(
    'zarn_animated_bg reads "false" after a start over $earlier',
    ({ earlier }) => {
      const storage = new MemoryStorage(earlier === undefined ? {} : { zarn_animated_bg: earlier });
      settleBackgroundSetting(storage);
      expect(storage.getItem('zarn_animated_bg')).toBe('false');
    },
  );

  it('a storage that refuses access does not stop the start', () => {
    const refusing = {
      getItem: () => {
        throw new DOMException('denied', 'SecurityError');
      },
      setItem: () => {
        throw new DOMException('full', 'QuotaExceededError');
      },
      removeItem: () => {},
    };
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(() => settleBackgroundSetting(refusing)).not.toThrow();
  });
});

describe('periodic file check', () => {
  it.each([
    { phase: 'ready', gamePath: 'C:\\Zarn', runs: true },
    { phase: 'error', gamePath: 'C:\\Zarn', runs: true },
    { phase: 'ready', gamePath: '', runs: false },
    { phase: 'initializing', gamePath: 'C:\\Zarn', runs: false },
    { phase: 'verifying', gamePath: 'C:\\Zarn', runs: false },
    { phase: 'launching', gamePath: 'C:\\Zarn', runs: false },
    { phase: 'downloading', gamePath: 'C:\\Zarn', runs: false },
  ])('phase $phase with folder "$gamePath" runs the check: $runs', (snapshot) => {
    expect(shouldRecheckFiles(snapshot)).toBe(snapshot.runs);
  });

  it('runs every 5 minutes, reading the state at each tick, until stopped', () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    let phase = 'ready';
    const checkFiles = vi.fn();
    const stop = startFileRecheck(() => ({ phase, gamePath: 'C:\\Zarn' }), checkFiles);
    vi.advanceTimersByTime(FILE_RECHECK_INTERVAL_MS - 1);
    expect(checkFiles).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(checkFiles).toHaveBeenCalledTimes(1);
    phase = 'downloading';
    vi.advanceTimersByTime(FILE_RECHECK_INTERVAL_MS);
    expect(checkFiles).toHaveBeenCalledTimes(1);
    phase = 'ready';
    stop();
    vi.advanceTimersByTime(FILE_RECHECK_INTERVAL_MS * 3);
    expect(checkFiles).toHaveBeenCalledTimes(1);
  });
});

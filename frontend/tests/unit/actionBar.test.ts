import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { GameClientView, GameFile } from '../../src/bridge/records';
import { GameClientChoice } from '../../src/actionBar/GameClientChoice';
import { PlayVerificationMonitor, POLL_INTERVAL_MS, isActive } from '../../src/actionBar/PlayVerificationMonitor';
import { actionBarModel, cleanErrorText, type ActionBarInput } from '../../src/actionBar/actionBarModel';
import type { GameFilesState } from '../../src/gameFiles/GameFilesController';
import type { Reply } from '../support/pageHarness';
import { eventually, installStandIn, removeStandIn, settle } from '../support/unitBridge';

afterEach(() => {
  removeStandIn();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

function gameFile(path: string, size: number): GameFile {
  return { path, size, sha1: 'a'.repeat(40), required: true, optional: false, split_parts: null, verify_mode: null };
}

const NEW_CLIENT: GameClientView = { selected: 'new', new_executable: 'ZarnClient.exe', classic_executable: 'Zarn.exe', new_installed: true, classic_installed: false };
const CLASSIC: GameClientView = { ...NEW_CLIENT, selected: 'classic', classic_installed: true };

const READY: GameFilesState = {
  state: 'ready',
  manifest: { version: '2.4', files: [] },
  gamePath: 'C:\\Zarn',
  needsDirectory: false,
  missingFiles: [],
  downloadProgress: null,
  verificationProgress: null,
  error: '',
  isPaused: false,
  isCancelling: false,
  updateDownloading: false,
  updateProgress: null,
  autoUpdating: false,
  launcherUpdateNotice: '',
};

const PROGRESS = { file: 'Data.wz', progress: 41.6, total_files: 2, current_file: 1, bytes_downloaded: 1, total_bytes: 2, speed: 3, time_remaining: 4, state: 'downloading' as const, can_resume: true };
const MISSING = [gameFile('Data.wz', 1_024_000), gameFile('\\ZarnClient.EXE', 2_048_000)];

function input(files: Partial<GameFilesState>, extra: Partial<ActionBarInput> = {}): ActionBarInput {
  return { files: { ...READY, ...files }, client: NEW_CLIENT, executableName: 'ZarnClient.exe', loginLoading: false, loginError: null, ...extra };
}

describe('status line and play button', () => {
  it.each<{ case: string; input: ActionBarInput; status: [string, string, string, string]; button: [string, string, string] }>([
    {
      case: 'no game folder',
      input: input({ needsDirectory: true, gamePath: '' }),
      status: ['Set Install Path', 'error', 'Setup Required', 'Choose where to install game files to get started'],
      button: ['PLAY', 'choose-folder', 'play-btn state-ready'],
    },
    {
      case: 'downloading',
      input: input({ state: 'downloading', downloadProgress: PROGRESS }),
      status: ['Downloading Update', 'loading', '42%', 'Data.wz'],
      button: ['DOWNLOADING', 'none', 'play-btn state-downloading'],
    },
    {
      case: 'paused without progress',
      input: input({ state: 'downloading', isPaused: true }),
      status: ['Download Paused', 'paused', '0%', 'Preparing...'],
      button: ['DOWNLOADING', 'none', 'play-btn state-downloading'],
    },
    {
      case: 'verifying with progress',
      input: input({ state: 'verifying', verificationProgress: { file: 'a', current_file: 3, total_files: 9, files_found: 3, files_missing: 0 } }),
      status: ['Verifying Files', 'loading', 'Working', 'Checking 3 of 9 files'],
      button: ['LOADING', 'none', 'play-btn state-loading'],
    },
    {
      case: 'launching',
      input: input({ state: 'launching' }),
      status: ['Launching Game', 'loading', 'Working', 'Starting game...'],
      button: ['LOADING', 'none', 'play-btn state-loading'],
    },
    {
      case: 'initializing',
      input: input({ state: 'initializing' }),
      status: ['Initializing', 'loading', 'Working', 'Checking Cloudflare CDN...'],
      button: ['LOADING', 'none', 'play-btn state-loading'],
    },
    {
      case: 'a missing executable',
      input: input({ state: 'error', error: 'Game executable not found: C:\\Games\\Zarn\\ZarnClient.exe' }),
      status: ['Missing Game File', 'error', 'Action Required', 'C:\\Games\\Zarn\\ZarnClient.exe not found. Click below to download.'],
      button: ['DOWNLOAD', 'download-executable', 'play-btn state-error'],
    },
    {
      case: 'a launch with the game login that found no executable',
      input: input({}, { loginError: 'Game executable not found: ' }),
      status: ['Missing Game File', 'error', 'Action Required', 'ZarnClient.exe not found. Click below to download.'],
      button: ['DOWNLOAD', 'download-executable', 'play-btn state-ready'],
    },
    {
      case: 'any other error',
      input: input({ state: 'error', error: 'Failed after 3 attempts: File Data.wz failed hash verification (expected: 0123456789abcdef0123456789abcdef01234567, got: fedcba9876543210fedcba9876543210fedcba98)' }),
      status: ['Error', 'error', 'Action Required', 'File Data.wz failed hash verification (hash mismatch)'],
      button: ['RETRY', 'reload', 'play-btn state-error'],
    },
    {
      case: 'the new client with its executable and Data.wz missing',
      input: input({ missingFiles: MISSING }),
      status: ['Update Available', 'update', '1 file', '1.95 MB to download'],
      button: ['UPDATE', 'update', 'play-btn state-update'],
    },
    {
      case: 'the classic client with two missing files',
      input: input({ missingFiles: MISSING }, { client: CLASSIC }),
      status: ['Update Available', 'update', '2 files', '2.93 MB to download'],
      button: ['UPDATE', 'update', 'play-btn state-update'],
    },
    {
      case: 'the classic client, all present',
      input: input({}, { client: CLASSIC }),
      status: ['Zarn v2.4', 'ready', 'Verified', 'All files verified and ready'],
      button: ['PLAY', 'play', 'play-btn state-ready'],
    },
    {
      case: 'the new client not yet downloaded, no manifest',
      input: input({ manifest: null }, { client: { ...NEW_CLIENT, new_installed: false } }),
      status: ['Zarn v1.0.0', 'ready', 'Ready', 'ZarnClient.exe not downloaded yet'],
      button: ['PLAY', 'play', 'play-btn state-ready'],
    },
    {
      case: 'the new client ready while the login loads',
      input: input({}, { loginLoading: true }),
      status: ['Zarn v2.4', 'ready', 'Ready', 'New client ready to play'],
      button: ['LOADING', 'none', 'play-btn state-ready'],
    },
    {
      case: 'the launcher updating itself',
      input: input({ autoUpdating: true }),
      status: ['Zarn v2.4', 'ready', 'Ready', 'New client ready to play'],
      button: ['PLAY', 'none', 'play-btn state-ready'],
    },
  ])('$case', ({ input: given, status, button }) => {
    const model = actionBarModel(given);
    expect([model.status.title, model.status.pillStyle, model.status.pillText, model.status.detail]).toEqual(status);
    expect([model.button.text, model.button.action, model.button.className]).toEqual(button);
  });

  it('offers the update list only in "ready", and shows the banner while downloading or verifying', () => {
    expect(actionBarModel(input({ state: 'error', error: 'x', missingFiles: MISSING })).updateOffered).toBe(false);
    expect(actionBarModel(input({ missingFiles: MISSING })).updateList.map((file) => file.path)).toEqual(['\\ZarnClient.EXE']);
    expect(['downloading', 'verifying', 'ready', 'error'].map((state) => actionBarModel(input({ state } as never)).showBanner)).toEqual([true, true, false, false]);
  });

  it.each([
    ['Failed to remove existing file C:\\Zarn\\Data.wz: Access is denied. (os error 5)', 'Cannot update C:\\Zarn\\Data.wz — access denied'],
    ['Failed to remove existing file C:\\Zarn\\Data.wz: busy (os error 32)', 'Cannot update C:\\Zarn\\Data.wz: busy '],
    ['(expected: abc, got: def)', '(expected: abc, got: def)'],
    ['Failed after 3 attempts: Failed after 2 attempts: x', 'Failed after 2 attempts: x'],
    ['Network error: refused', 'Network error: refused'],
  ])('cleans "%s" to "%s"', (text, cleaned) => {
    expect(cleanErrorText(text)).toBe(cleaned);
  });
});

describe('GameClientChoice', () => {
  it('starts with the new client and follows the folder; a late reply never overwrites a newer one', async () => {
    const standIn = installStandIn({ replies: { get_game_client: { deferred: true }, set_game_client: { deferred: true } } });
    const choice = new GameClientChoice();
    expect(choice.state).toMatchObject({ executableName: 'ZarnClient.exe', client: { selected: 'new', new_installed: false } });
    const load = choice.setGamePath('C:\\Zarn');
    const select = choice.selectClient('classic');
    standIn.answer('set_game_client', { value: CLASSIC });
    await select;
    standIn.answer('get_game_client', { value: NEW_CLIENT });
    await load;
    expect(choice.state).toMatchObject({ client: CLASSIC, executableName: 'Zarn.exe', error: null });
    expect(standIn.calls.map(({ args }) => args)).toEqual([{ gamePath: 'C:\\Zarn' }, { client: 'classic', gamePath: 'C:\\Zarn' }]);
  });

  it('a refused selection shows its text until the next selection', async () => {
    const standIn = installStandIn({ replies: { set_game_client: { error: 'Unknown game client: beta' } } });
    const choice = new GameClientChoice();
    await choice.selectClient('new');
    expect(choice.state.error).toBe('Unknown game client: beta');
    standIn.setReply('set_game_client', { value: NEW_CLIENT });
    await choice.selectClient('new');
    expect(choice.state.error).toBeNull();
  });
});

const gate = (state: string, message = state, playEnabled = false) => ({ state, message, playEnabled });

describe('PlayVerificationMonitor', () => {
  it('polls every 750 ms; "verificationRequired" never replaces "serviceTemporarilyUnavailable"', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const standIn = installStandIn({ replies: { get_play_verification_status: { value: gate('serviceTemporarilyUnavailable') } } });
    const monitor = new PlayVerificationMonitor();
    monitor.start();
    await settle();
    expect(monitor.state.status.state).toBe('serviceTemporarilyUnavailable');
    standIn.setReply('get_play_verification_status', { value: gate('verificationRequired') });
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS);
    expect(monitor.state.status.state).toBe('serviceTemporarilyUnavailable');
    standIn.setReply('get_play_verification_status', { value: gate('gameSessionActive') });
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS);
    expect(isActive(monitor.state)).toBe(true);
    expect(standIn.calls.length).toBe(3);
    monitor.dispose();
  });

  it('a poll answering after a cancel is dropped', async () => {
    const standIn = installStandIn({ replies: { get_play_verification_status: { deferred: true }, cancel_play_verification: { value: null } } });
    const monitor = new PlayVerificationMonitor();
    monitor.start();
    await monitor.cancel();
    standIn.answer('get_play_verification_status', { value: gate('gameSessionActive') });
    await settle();
    expect(monitor.state).toEqual({ status: gate('verificationRequired', 'Verification required'), running: false });
    monitor.dispose();
  });

  it.each<{ case: string; begin: Reply[]; status: Reply[]; answer: boolean; final: string; message: string }>([
    { case: 'ready at once', begin: [{ value: gate('readyToPlay', 'Ready to play', true) }], status: [], answer: true, final: 'readyToPlay', message: 'Ready to play' },
    { case: 'both look-ups fail', begin: [{ error: 'x' }], status: [{ error: 'y' }], answer: false, final: 'serviceTemporarilyUnavailable', message: 'Verification service is temporarily unavailable' },
    {
      case: 'an expired verification is restarted once',
      begin: [{ error: 'x' }, { value: gate('readyToPlay', 'Ready to play', true) }],
      status: [{ value: gate('verificationExpired') }],
      answer: true,
      final: 'readyToPlay',
      message: 'Ready to play',
    },
    {
      case: 'a start that left nothing behind',
      begin: [{ error: 'x' }],
      status: [{ value: gate('verificationRequired') }],
      answer: false,
      final: 'serviceTemporarilyUnavailable',
      message: 'Verification could not start. Please try again.',
    },
  ])('verify: $case', async ({ begin, status, answer, final, message }) => {
    const standIn = installStandIn({ replies: { begin_play_verification: { deferred: true }, get_play_verification_status: { deferred: true } } });
    const monitor = new PlayVerificationMonitor();
    const verified = monitor.verify('tok', 'C:\\Zarn');
    expect(await monitor.verify('tok', 'C:\\Zarn')).toBe(false);
    for (const [index, reply] of begin.entries()) {
      await eventually(() => expect(standIn.waiting('begin_play_verification')).toBe(1));
      standIn.answer('begin_play_verification', reply);
      const look = status[index];
      if (look) {
        await eventually(() => expect(standIn.waiting('get_play_verification_status')).toBe(1));
        standIn.answer('get_play_verification_status', look);
      }
    }
    expect(await verified).toBe(answer);
    expect(monitor.state).toEqual({ status: { state: final, message, playEnabled: answer }, running: false });
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { GameFile } from '../../src/bridge/records';
import {
  ADOPTED_DOWNLOAD_POLL_MS,
  GameFilesController,
  INTEGRITY_CHECK_INTERVAL_MS,
  SELF_UPDATE_FAILED_NOTICE,
  type StartupFeatures,
} from '../../src/gameFiles/GameFilesController';
import { formatBytes, formatSpeed, formatTime } from '../../src/gameFiles/formatters';
import type { Reply } from '../support/pageHarness';
import { eventually, MemoryStorage, installStandIn, removeStandIn, settle, type StandIn } from '../support/unitBridge';

const NATIVE: StartupFeatures = { selfUpdate: true, crashUpload: true, integrityCheck: true };
const FOLDER = 'C:\\Games\\Zarn';

function gameFile(path: string, size = 1000): GameFile {
  return { path, size, sha1: 'a'.repeat(40), required: true, optional: false, split_parts: null, verify_mode: null };
}

const MANIFEST = { version: '2.4', files: [gameFile('Data.wz'), gameFile('Map.wz'), gameFile('ZarnClient.exe')] };
const NO_UPDATE = { enabled: true, action: 'none', notice: null };
const UPLOADED = { scanned: 0, eligible: 0, uploaded: 0, failed: 0, skipped: 0, invalid: 0, reports: [] };

function replies(overrides: Record<string, Reply> = {}): Record<string, Reply> {
  return {
    launcher_self_update_check: { value: NO_UPDATE },
    get_game_path: { value: FOLDER },
    upload_pending_crash_reports: { value: UPLOADED },
    get_download_state: { value: 'idle' },
    download_manifest: { value: MANIFEST },
    verify_files: { value: [gameFile('Data.wz'), gameFile('Map.wz')] },
    reset_download: { value: null },
    ...overrides,
  };
}

let storage: MemoryStorage;
let controllers: GameFilesController[] = [];

beforeEach(() => {
  storage = new MemoryStorage();
  vi.stubGlobal('localStorage', storage);
  for (const level of ['log', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {});
});

afterEach(() => {
  for (const controller of controllers) controller.dispose();
  controllers = [];
  removeStandIn();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

function controller(features: StartupFeatures = NATIVE): GameFilesController {
  const made = new GameFilesController(features);
  controllers.push(made);
  return made;
}

const names = (standIn: StandIn) => standIn.calls.map((call) => call.name);

describe('size, speed and time texts', () => {
  it.each<[number | undefined | null, string]>([
    [0, '0 Bytes'],
    [1536, '1.5 KB'],
    [1_024_000, '1000 KB'],
    [2_048_000, '1.95 MB'],
    [1_048_575, '1 MB'],
    [0.5, '0.5 Bytes'],
    [1024 ** 4, '1024 GB'],
    [5 * 1024 ** 5, '5242880 GB'],
    [-20, '0 Bytes'],
    [Number.NaN, '0 Bytes'],
    [Number.POSITIVE_INFINITY, '0 Bytes'],
    [undefined, '0 Bytes'],
    [null, '0 Bytes'],
  ])('formatBytes(%s) is "%s"', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });

  it.each<[number | undefined, string]>([
    [0, '0 KB/s'],
    [0.4, '0.4 B/s'],
    [512, '512 B/s'],
    [1536, '1.5 KB/s'],
    [1_536_000, '1.5 MB/s'],
    [3 * 1024 ** 4, '3072 GB/s'],
    [-100, '0 KB/s'],
    [Number.NaN, '0 KB/s'],
    [undefined, '0 KB/s'],
  ])('formatSpeed(%s) is "%s"', (speed, text) => {
    expect(formatSpeed(speed)).toBe(text);
  });

  it.each<[number | undefined, string]>([
    [0, '0s'],
    [59, '59s'],
    [60, '1m 0s'],
    [3599, '59m 59s'],
    [3725, '1h 2m'],
    [12.7, '12s'],
    [-5, '0s'],
    [Number.NaN, '0s'],
    [Number.POSITIVE_INFINITY, '0s'],
    [undefined, '0s'],
  ])('formatTime(%s) is "%s"', (seconds, text) => {
    expect(formatTime(seconds)).toBe(text);
  });
});

describe('start-up', () => {
  it('checks the stored folder and lists what is missing, uploading crash reports on the way', async () => {
    const standIn = installStandIn({ replies: replies() });
    const files = controller();
    await files.start();
    expect(files.state).toMatchObject({ state: 'ready', gamePath: FOLDER, manifest: MANIFEST, error: '' });
    expect(files.state.missingFiles.map((file) => file.path)).toEqual(['Data.wz', 'Map.wz']);
    expect(names(standIn)).toEqual([
      'launcher_self_update_check',
      'get_game_path',
      'upload_pending_crash_reports',
      'get_download_state',
      'download_manifest',
      'verify_files',
    ]);
    expect(standIn.calls[2]!.args).toEqual({ token: null, userId: null, gamePath: FOLDER });
    expect(standIn.calls[5]!.args).toEqual({ gamePath: FOLDER, manifest: MANIFEST });
  });

  it('without a folder asks for one and still uploads crash reports', async () => {
    const standIn = installStandIn({ replies: replies({ get_game_path: { value: null } }) });
    const files = controller();
    await files.start();
    expect(files.state).toMatchObject({ state: 'ready', needsDirectory: true, gamePath: '' });
    expect(names(standIn)).toEqual(['launcher_self_update_check', 'get_game_path', 'upload_pending_crash_reports']);
  });

  it('with zarn_auto_check_updates "false" fetches the manifest but checks nothing', async () => {
    storage.setItem('zarn_auto_check_updates', 'false');
    const standIn = installStandIn({ replies: replies() });
    const files = controller();
    await files.start();
    expect(files.state).toMatchObject({ state: 'ready', manifest: MANIFEST, missingFiles: [] });
    expect(names(standIn)).not.toContain('verify_files');
  });

  it.each([
    { failing: 'get_game_path', text: 'Failed to read launcher settings' },
    { failing: 'download_manifest', text: 'Zarn download mirrors did not return the game manifest after 3 attempts: a; b' },
    { failing: 'verify_files', text: 'Failed to create config.ini: denied' },
  ])('a failing $failing ends in the error phase with its text', async ({ failing, text }) => {
    installStandIn({ replies: replies({ [failing]: { error: text } }) });
    const files = controller();
    await files.start();
    expect(files.state).toMatchObject({ state: 'error', error: text });
  });

  it('preview mode runs no self-update check and no crash-report upload', async () => {
    const standIn = installStandIn({ replies: replies() });
    const files = controller({ selfUpdate: false, crashUpload: false, integrityCheck: false });
    await files.start();
    expect(names(standIn)).toEqual(['get_game_path', 'get_download_state', 'download_manifest', 'verify_files']);
  });
});

describe('a download that an earlier page started', () => {
  const PROGRESS = { file: 'data/Map.wz (part 2)', progress: 15, total_files: 6, current_file: 5, bytes_downloaded: 150, total_bytes: 1000, speed: 4000, time_remaining: 20, can_resume: false };

  it.each([
    { status: 'idle', adopted: false },
    { status: 'completed', adopted: false },
    { status: 'cancelled', adopted: false },
    { status: 'error', adopted: false },
    { status: 'downloading', adopted: true },
    { status: 'paused', adopted: true },
  ])('a launcher whose download state is "$status" at start is shown downloading: $adopted', async ({ status, adopted }) => {
    const standIn = installStandIn({ replies: replies({ get_download_state: { value: status } }) });
    const files = controller();
    await files.start();
    if (!adopted) {
      expect(files.state.state).toBe('ready');
      expect(names(standIn)).toContain('verify_files');
      return;
    }
    expect(files.state).toMatchObject({ state: 'downloading', isPaused: status === 'paused', missingFiles: [] });
    // Neither a check of the files being written nor a second download beside the first.
    expect(names(standIn)).not.toContain('verify_files');
    expect(names(standIn)).not.toContain('reset_download');
    standIn.emit('download-progress', { ...PROGRESS, state: 'downloading' });
    expect(files.state).toMatchObject({ state: 'downloading', isPaused: false, downloadProgress: { file: 'data/Map.wz (part 2)' } });
  });

  it('stays downloading until the launcher says the run ended, then checks the folder', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
    const { standIn, files } = await readyController({ get_download_state: { value: 'downloading' } });
    await vi.advanceTimersByTimeAsync(ADOPTED_DOWNLOAD_POLL_MS * 3);
    expect(files.state.state).toBe('downloading');
    expect(names(standIn)).toEqual(['get_download_state', 'get_download_state', 'get_download_state']);
    standIn.setReply('get_download_state', { value: 'completed' });
    standIn.setReply('verify_files', { value: [gameFile('Map.wz')] });
    await vi.advanceTimersByTimeAsync(ADOPTED_DOWNLOAD_POLL_MS);
    await eventually(() => expect(files.state.state).toBe('ready'));
    expect(files.state.missingFiles.map((file) => file.path)).toEqual(['Map.wz']);
    expect(names(standIn).slice(-3)).toEqual(['get_download_state', 'download_manifest', 'verify_files']);
  });

  it('a cancel holds the phase until the run has ended, and pause and resume reach it', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
    const { standIn, files } = await readyController({
      get_download_state: { value: 'paused' },
      pause_download: { value: null },
      resume_download: { value: null },
      cancel_download: { value: null },
    });
    expect(files.state).toMatchObject({ state: 'downloading', isPaused: true });
    await files.resumeDownload();
    await files.pauseDownload();
    await files.cancelDownload();
    expect(files.state).toMatchObject({ state: 'downloading', isCancelling: true, isPaused: false });
    standIn.setReply('get_download_state', { value: 'cancelled' });
    await vi.advanceTimersByTimeAsync(ADOPTED_DOWNLOAD_POLL_MS);
    await eventually(() => expect(files.state.state).toBe('ready'));
    expect(files.state).toMatchObject({ isCancelling: false, error: '' });
    expect(names(standIn)).toEqual(['resume_download', 'pause_download', 'cancel_download', 'get_download_state', 'download_manifest', 'verify_files']);
  });

  it('a launcher that cannot say starts as before', async () => {
    const standIn = installStandIn({ replies: replies({ get_download_state: { error: 'get_download_state is not available in this build' } }) });
    const files = controller();
    await files.start();
    expect(files.state.state).toBe('ready');
    expect(names(standIn)).toContain('verify_files');
  });
});

describe('launcher self-update at start', () => {
  it.each<{
    case: string;
    check: Reply;
    download?: Reply;
    apply?: Reply;
    notice: string;
    calls: string[];
  }>([
    {
      case: 'action none with a notice shows it and starts normally',
      check: { value: { enabled: true, action: 'none', notice: 'The launcher update did not take effect' } },
      notice: 'The launcher update did not take effect',
      calls: [],
    },
    {
      case: 'a refused check starts normally',
      check: { error: 'boom' },
      notice: '',
      calls: [],
    },
    {
      case: 'a staged update that may not be applied resumes the start, notice unchanged',
      check: { value: { enabled: true, action: 'apply_staged', notice: 'earlier notice' } },
      apply: { value: false },
      notice: 'earlier notice',
      calls: ['apply_launcher_update'],
    },
    {
      case: 'a failed download puts the failure notice in place',
      check: { value: { enabled: true, action: 'download', notice: 'earlier notice' } },
      download: { error: 'Download cancelled' },
      notice: SELF_UPDATE_FAILED_NOTICE,
      calls: ['download_launcher_update_standalone'],
    },
    {
      case: 'a refused apply puts the failure notice in place',
      check: { value: { enabled: true, action: 'download', notice: null } },
      download: { value: null },
      apply: { error: 'A game file download is currently in progress.' },
      notice: SELF_UPDATE_FAILED_NOTICE,
      calls: ['download_launcher_update_standalone', 'apply_launcher_update'],
    },
  ])('$case', async ({ check, download, apply, notice, calls }) => {
    const standIn = installStandIn({
      replies: replies({
        launcher_self_update_check: check,
        ...(download ? { download_launcher_update_standalone: download } : {}),
        ...(apply ? { apply_launcher_update: apply } : {}),
      }),
    });
    const files = controller();
    await files.start();
    expect(files.state).toMatchObject({
      state: 'ready',
      launcherUpdateNotice: notice,
      autoUpdating: false,
      updateDownloading: false,
      updateProgress: null,
    });
    expect(names(standIn).slice(1, 1 + calls.length)).toEqual(calls);
    expect(names(standIn)).toContain('verify_files');
  });

  it('downloads with the overlay up, then a replacing apply ends the start-up there', async () => {
    const standIn = installStandIn({
      replies: replies({
        launcher_self_update_check: { value: { enabled: true, action: 'download', notice: null } },
        download_launcher_update_standalone: { deferred: true },
        apply_launcher_update: { value: true },
      }),
    });
    const files = controller();
    const started = files.start();
    await settle();
    expect(files.state).toMatchObject({ autoUpdating: true, updateDownloading: true, state: 'initializing' });
    standIn.emit('launcher-update-progress', { attempt: 1, bytes_downloaded: 5, total_bytes: 10, progress: 50 });
    expect(files.state.updateProgress?.progress).toBe(50);
    standIn.answer('download_launcher_update_standalone', { value: null });
    await started;
    expect(files.state).toMatchObject({ autoUpdating: true, updateDownloading: false, state: 'initializing' });
    expect(names(standIn)).not.toContain('get_game_path');
  });
});

async function readyController(overrides: Record<string, Reply> = {}) {
  const standIn = installStandIn({ replies: replies(overrides) });
  const files = controller();
  await files.start();
  standIn.calls.length = 0;
  return { standIn, files };
}

describe('downloads', () => {
  it('removes only the downloaded paths from the missing files', async () => {
    const { standIn, files } = await readyController({ download_files: { value: null } });
    await files.downloadFiles([gameFile('Map.wz'), gameFile('Other.wz')]);
    expect(files.state.state).toBe('ready');
    expect(files.state.missingFiles.map((file) => file.path)).toEqual(['Data.wz']);
    expect(names(standIn)).toEqual(['reset_download', 'download_files']);
    expect(standIn.calls[1]!.args).toEqual({ gamePath: FOLDER, files: [gameFile('Map.wz'), gameFile('Other.wz')] });
  });

  it('without a list downloads the missing files; an empty list does nothing', async () => {
    const { standIn, files } = await readyController({ download_files: { value: null }, verify_files: { value: [] } });
    await files.downloadFiles();
    await files.downloadFiles([]);
    expect(standIn.calls).toEqual([]);
    expect(files.state.state).toBe('ready');
  });

  it('a cancel returns to ready only once download_files has answered, with no error', async () => {
    const { standIn, files } = await readyController({ download_files: { deferred: true }, cancel_download: { value: null } });
    const download = files.downloadFiles();
    await eventually(() => expect(standIn.waiting('download_files')).toBe(1));
    await files.cancelDownload();
    expect(files.state).toMatchObject({ state: 'downloading', isCancelling: true, isPaused: false });
    standIn.answer('download_files', { error: 'Download cancelled' });
    await download;
    expect(files.state).toMatchObject({ state: 'ready', error: '', isCancelling: false });
    expect(files.state.missingFiles.length).toBe(2);
  });

  it.each([
    'Failed after 3 attempts: timed out',
    'File Data.wz failed hash verification (expected: aaaaaaaaaa, got: bbbbbbbbbb)',
    'download cancelled',
  ])('any other failure ("%s") is shown', async (text) => {
    const { files } = await readyController({ download_files: { error: text } });
    await files.downloadFiles();
    expect(files.state).toMatchObject({ state: 'error', error: text });
  });

  it('follows the progress events; a "downloading" payload after a pause clears it', async () => {
    const { standIn, files } = await readyController({ download_files: { deferred: true }, pause_download: { value: null } });
    void files.downloadFiles();
    await files.pauseDownload();
    expect(files.state.isPaused).toBe(true);
    const payload = { file: 'Data.wz', progress: 40, total_files: 2, current_file: 1, bytes_downloaded: 400, total_bytes: 1000, speed: 10, time_remaining: 60, can_resume: true };
    standIn.emit('download-progress', { ...payload, state: 'paused' });
    expect(files.state.isPaused).toBe(true);
    standIn.emit('download-progress', { ...payload, state: 'downloading' });
    expect(files.state).toMatchObject({ isPaused: false, downloadProgress: { progress: 40 } });
    standIn.emit('verification-progress', { file: 'a', current_file: 3, total_files: 9, files_found: 3, files_missing: 0 });
    expect(files.state.verificationProgress?.current_file).toBe(3);
  });

  it('pause, resume and cancel refusals only log', async () => {
    const { files } = await readyController({
      download_files: { deferred: true },
      pause_download: { error: 'no' },
      resume_download: { error: 'no' },
      cancel_download: { error: 'no' },
    });
    void files.downloadFiles();
    const before = files.state;
    await files.pauseDownload();
    await files.resumeDownload();
    await files.cancelDownload();
    expect(files.state).toBe(before);
    expect(vi.mocked(console.error).mock.calls.map((call) => call[0])).toEqual([
      'Failed to pause download:',
      'Failed to resume download:',
      'Failed to cancel download:',
    ]);
  });

  it('the executable download shows a placeholder and clears the error', async () => {
    const { standIn, files } = await readyController({
      launch_game: { error: 'Game executable not found: C:\\Games\\Zarn\\ZarnClient.exe' },
      download_zarn_exe: { deferred: true },
    });
    await files.launchGame();
    expect(files.state.state).toBe('error');
    const download = files.downloadZarnExe('ZarnClient.exe');
    expect(files.state).toMatchObject({ state: 'downloading', error: '', downloadProgress: { file: 'ZarnClient.exe', progress: 0, total_files: 1, state: 'downloading' } });
    await eventually(() => expect(standIn.waiting('download_zarn_exe')).toBe(1));
    standIn.answer('download_zarn_exe', { value: null });
    await download;
    expect(files.state).toMatchObject({ state: 'ready', error: '' });
    expect(names(standIn)).toEqual(['launch_game', 'reset_download', 'download_zarn_exe']);
  });
});

describe('folder and checks', () => {
  it('a late check of an earlier folder never overwrites the newer one', async () => {
    const { standIn, files } = await readyController({ set_game_directory: { deferred: true } });
    standIn.setReply('verify_files', { deferred: true });
    const first = files.selectGameFolder('D:\\Old');
    const second = files.selectGameFolder('E:\\New');
    standIn.answer('set_game_directory', { value: 'D:\\Old\\Zarn' });
    standIn.answer('set_game_directory', { value: 'E:\\New\\Zarn' });
    await eventually(() => expect(standIn.waiting('verify_files')).toBe(1));
    standIn.answer('verify_files', { value: [gameFile('New.wz')] });
    await Promise.all([first, second]);
    expect(files.state).toMatchObject({ state: 'ready', gamePath: 'E:\\New\\Zarn', needsDirectory: false });
    expect(files.state.missingFiles.map((file) => file.path)).toEqual(['New.wz']);
    // The first folder's check never started: its reply came after the second folder was chosen.
    expect(standIn.calls.filter((call) => call.name === 'verify_files').map((call) => call.args.gamePath)).toEqual(['E:\\New\\Zarn']);
  });

  it('a re-check answering after a newer one leaves the newer result', async () => {
    const { standIn, files } = await readyController();
    standIn.setReply('verify_files', { deferred: true });
    const checkTwice = async () => {
      const older = files.checkFiles();
      await eventually(() => expect(standIn.waiting('verify_files')).toBe(1));
      const newer = files.checkFiles();
      await eventually(() => expect(standIn.waiting('verify_files')).toBe(2));
      return [older, newer];
    };
    let checks = await checkTwice();
    standIn.answer('verify_files', { value: [gameFile('Fresh.wz')] }, 'newest');
    await checks[1];
    standIn.answer('verify_files', { value: [gameFile('Old.wz')] });
    await checks[0];
    expect(files.state.missingFiles.map((file) => file.path)).toEqual(['Fresh.wz']);
    checks = await checkTwice();
    standIn.answer('verify_files', { value: [] }, 'newest');
    await checks[1];
    standIn.answer('verify_files', { error: 'stale failure' });
    await checks[0];
    expect(files.state).toMatchObject({ state: 'ready', error: '', missingFiles: [] });
  });

  it.each([
    { how: 'a check', run: (files: GameFilesController) => files.checkFiles() },
    { how: 'a folder change', run: (files: GameFilesController) => files.selectGameFolder('D:\\') },
  ])('$how starts without the progress of the check before it', async ({ run }) => {
    const { standIn, files } = await readyController({ set_game_directory: { value: 'D:\\Zarn' } });
    standIn.emit('verification-progress', { file: 'Map.wz', current_file: 6, total_files: 6, files_found: 6, files_missing: 0 });
    standIn.setReply('verify_files', { deferred: true });
    const checking = run(files);
    await eventually(() => expect(standIn.waiting('verify_files')).toBe(1));
    expect(files.state).toMatchObject({ state: 'verifying', verificationProgress: null });
    standIn.answer('verify_files', { value: [] });
    await checking;
  });

  it('a folder change uses the held manifest and checks whatever zarn_auto_check_updates says', async () => {
    storage.setItem('zarn_auto_check_updates', 'false');
    const { standIn, files } = await readyController({ set_game_directory: { value: 'D:\\Zarn' }, verify_files: { value: [] } });
    await files.selectGameFolder('');
    expect(standIn.calls).toEqual([]);
    await files.selectGameFolder('D:\\');
    expect(names(standIn)).toEqual(['set_game_directory', 'verify_files']);
    expect(files.state).toMatchObject({ gamePath: 'D:\\Zarn', state: 'ready' });
  });

  it('a refused folder shows its text; clearError returns to ready', async () => {
    const { files } = await readyController({ set_game_directory: { error: 'Directory does not exist' } });
    await files.selectGameFolder('Q:\\');
    expect(files.state).toMatchObject({ state: 'error', error: 'Directory does not exist', gamePath: FOLDER });
    files.clearError();
    expect(files.state).toMatchObject({ state: 'ready', error: '' });
  });
});

describe('launch and timers', () => {
  it('a launch returns to ready 1 s after the game started; a failure shows its text', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
    const { standIn, files } = await readyController({ launch_game: { value: null } });
    await files.launchGame();
    expect(files.state.state).toBe('launching');
    await vi.advanceTimersByTimeAsync(999);
    expect(files.state.state).toBe('launching');
    await vi.advanceTimersByTimeAsync(1);
    expect(files.state.state).toBe('ready');
    standIn.setReply('launch_game', { error: 'Windows did not allow the game to start' });
    await files.launchGame();
    expect(files.state).toMatchObject({ state: 'error', error: 'Windows did not allow the game to start' });
  });

  it('checks the DLL every 15 minutes while ready, re-checking the files when it changed', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
    const { standIn } = await readyController({ check_dll_integrity: { value: false } });
    await vi.advanceTimersByTimeAsync(INTEGRITY_CHECK_INTERVAL_MS - 1);
    expect(standIn.calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(names(standIn)).toEqual(['check_dll_integrity']);
    expect(standIn.calls[0]!.args).toEqual({ gamePath: FOLDER });
    standIn.setReply('check_dll_integrity', { value: true });
    await vi.advanceTimersByTimeAsync(INTEGRITY_CHECK_INTERVAL_MS);
    expect(names(standIn)).toEqual(['check_dll_integrity', 'check_dll_integrity', 'download_manifest', 'verify_files']);
  });

  it('a controller disposed while its files are checked starts no timer once the check ends', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
    const { standIn, files } = await readyController({ check_dll_integrity: { value: false } });
    standIn.setReply('verify_files', { deferred: true });
    const check = files.checkFiles();
    await eventually(() => expect(standIn.waiting('verify_files')).toBe(1));
    files.dispose();
    standIn.answer('verify_files', { value: [] });
    await check;
    await vi.advanceTimersByTimeAsync(INTEGRITY_CHECK_INTERVAL_MS * 2);
    expect(names(standIn)).not.toContain('check_dll_integrity');
  });

  it('a check still running makes the next tick do nothing; outside "ready" nothing ticks', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
    const { standIn, files } = await readyController({ check_dll_integrity: { deferred: true }, download_files: { deferred: true } });
    await vi.advanceTimersByTimeAsync(INTEGRITY_CHECK_INTERVAL_MS * 2);
    expect(names(standIn)).toEqual(['check_dll_integrity']);
    standIn.answer('check_dll_integrity', { error: 'Failed to open dinput8.dll: gone' });
    void files.downloadFiles();
    await vi.advanceTimersByTimeAsync(INTEGRITY_CHECK_INTERVAL_MS * 2);
    expect(names(standIn).filter((name) => name === 'check_dll_integrity').length).toBe(1);
  });
});

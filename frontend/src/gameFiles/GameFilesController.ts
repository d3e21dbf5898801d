// The main window's state holder for the game folder and its files: the start-up sequence with
// the launcher's self-update, the file check, downloads and their progress, the plain launch and
// the integrity check.
import { errorText, invoke, listen, type Unlisten } from '../bridge/bridge';
import type {
  DownloadProgress,
  GameFile,
  LauncherUpdateProgress,
  Manifest,
  VerificationProgress,
} from '../bridge/records';
import { Store, delay } from '../state/store';
import { LOCAL_SETTING, readSetting } from '../storage/localSettings';

export type LauncherPhase = 'initializing' | 'verifying' | 'ready' | 'error' | 'downloading' | 'launching';

export interface GameFilesState {
  state: LauncherPhase;
  manifest: Manifest | null;
  gamePath: string;
  needsDirectory: boolean;
  missingFiles: GameFile[];
  downloadProgress: DownloadProgress | null;
  verificationProgress: VerificationProgress | null;
  error: string;
  isPaused: boolean;
  // A cancel was sent; the running download has not answered yet.
  isCancelling: boolean;
  updateDownloading: boolean;
  updateProgress: LauncherUpdateProgress | null;
  autoUpdating: boolean;
  launcherUpdateNotice: string;
}

export const SELF_UPDATE_FAILED_NOTICE = 'The launcher update could not be applied, so the current launcher keeps running.';
export const DOWNLOAD_CANCELLED = 'Download cancelled';
export const INTEGRITY_CHECK_INTERVAL_MS = 15 * 60 * 1000;
const LAUNCH_SETTLE_MS = 1000;
const DOWNLOAD_START_PAUSE_MS = 100;
// How often a download this page did not start is asked whether it still runs: its end sends
// no event.
export const ADOPTED_DOWNLOAD_POLL_MS = 1000;
// The native download's status words that mean a run is under way.
const RUNNING_DOWNLOAD = new Set(['downloading', 'paused']);

export const BUSY_PHASES: ReadonlySet<LauncherPhase> = new Set(['initializing', 'verifying', 'launching', 'downloading']);

// What the start-up does besides finding the folder and checking it; preview mode has none of it.
export interface StartupFeatures {
  selfUpdate: boolean;
  crashUpload: boolean;
  integrityCheck: boolean;
}

const INITIAL: GameFilesState = {
  state: 'initializing',
  manifest: null,
  gamePath: '',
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

export class GameFilesController extends Store<GameFilesState> {
  readonly #features: StartupFeatures;
  #started = false;
  #unlisten: Unlisten[] = [];
  // Every check of the folder takes a number; only the newest one may store what it found.
  #checkRun = 0;
  #downloadRunning = false;
  #integrityTimer: ReturnType<typeof setInterval> | undefined;
  #integrityRunning = false;
  #launchTimer: ReturnType<typeof setTimeout> | undefined;
  #disposed = false;

  constructor(features: StartupFeatures) {
    super(INITIAL);
    this.#features = features;
  }

  async start(): Promise<void> {
    if (this.#started) return;
    this.#started = true;
    this.update({ state: 'initializing' });
    await this.#listenToEvents();
    if (this.#features.selfUpdate && (await this.#selfUpdate())) return;
    const run = ++this.#checkRun;
    try {
      const candidate = await invoke('get_game_path');
      if (this.#features.crashUpload) uploadCrashReports(candidate);
      if (run !== this.#checkRun) return;
      if (candidate === null) {
        this.update({ needsDirectory: true, state: 'ready' });
        return;
      }
      this.update({ gamePath: candidate });
      // A page reloaded during a download (its web process ended) finds the run still going.
      const running = await this.#runningDownload();
      if (run !== this.#checkRun) return;
      if (running !== null) {
        this.update({ state: 'downloading', isPaused: running === 'paused', isCancelling: false, error: '' });
        void this.#followAdoptedDownload();
        return;
      }
      const manifest = await invoke('download_manifest');
      if (run !== this.#checkRun) return;
      this.update({ manifest });
      if (readSetting(LOCAL_SETTING.autoCheckUpdates) !== 'false') {
        this.update({ state: 'verifying', verificationProgress: null });
        const missingFiles = await invoke('verify_files', { gamePath: candidate, manifest });
        if (run !== this.#checkRun) return;
        this.update({ missingFiles });
      }
      this.update({ state: 'ready' });
    } catch (reason) {
      if (run === this.#checkRun) this.update({ error: errorText(reason), state: 'error' });
    }
  }

  // Stops listening and stops the timers; the page calls it only in tests.
  dispose(): void {
    this.#disposed = true;
    for (const unlisten of this.#unlisten) unlisten();
    this.#unlisten = [];
    clearInterval(this.#integrityTimer);
    clearTimeout(this.#launchTimer);
  }

  async #listenToEvents(): Promise<void> {
    const subscriptions = [
      listen('download-progress', (payload) => {
        console.log('Download progress received:', payload);
        const patch: Partial<GameFilesState> = { downloadProgress: payload };
        if (payload.state) patch.isPaused = payload.state === 'paused';
        this.update(patch);
      }),
      listen('verification-progress', (payload) => this.update({ verificationProgress: payload })),
      listen('launcher-update-progress', (payload) => this.update({ updateProgress: payload })),
    ];
    for (const subscription of await Promise.allSettled(subscriptions)) {
      if (subscription.status === 'fulfilled') this.#unlisten.push(subscription.value);
      else console.error('Failed to listen to launcher events:', subscription.reason);
    }
  }

  // Answers true when the launcher is being replaced and the start-up ends here.
  async #selfUpdate(): Promise<boolean> {
    let check;
    try {
      check = await invoke('launcher_self_update_check');
    } catch (reason) {
      console.warn('Launcher self-update check failed:', reason);
      return false;
    }
    if (check.notice) this.update({ launcherUpdateNotice: check.notice });
    if (!check.enabled || check.action === 'none') return false;
    this.update({ autoUpdating: true });
    try {
      if (check.action === 'download') {
        this.update({ updateDownloading: true, updateProgress: null });
        await invoke('download_launcher_update_standalone');
        this.update({ updateDownloading: false });
      }
      if (await invoke('apply_launcher_update')) return true;
      this.update({ updateDownloading: false, updateProgress: null, autoUpdating: false });
    } catch (reason) {
      console.error('Launcher self-update failed:', reason);
      this.update({
        updateDownloading: false,
        updateProgress: null,
        autoUpdating: false,
        launcherUpdateNotice: SELF_UPDATE_FAILED_NOTICE,
      });
    }
    return false;
  }

  readonly checkFiles = async (): Promise<void> => {
    const run = ++this.#checkRun;
    const { gamePath } = this.state;
    this.update({ state: 'verifying', error: '', verificationProgress: null });
    try {
      const manifest = await invoke('download_manifest');
      if (run !== this.#checkRun) return;
      this.update({ manifest });
      const missingFiles = await invoke('verify_files', { gamePath, manifest });
      if (run !== this.#checkRun) return;
      this.update({ missingFiles, state: 'ready' });
    } catch (reason) {
      if (run === this.#checkRun) this.update({ error: errorText(reason), state: 'error' });
    }
  };

  readonly selectGameFolder = async (directory: string): Promise<void> => {
    if (directory === '') return;
    const run = ++this.#checkRun;
    this.update({ error: '' });
    try {
      const gamePath = await invoke('set_game_directory', { directory });
      if (run !== this.#checkRun) return;
      this.update({ gamePath, needsDirectory: false });
      const manifest = this.state.manifest ?? (await invoke('download_manifest'));
      if (run !== this.#checkRun) return;
      this.update({ manifest, state: 'verifying', verificationProgress: null });
      const missingFiles = await invoke('verify_files', { gamePath, manifest });
      if (run !== this.#checkRun) return;
      this.update({ missingFiles, state: 'ready' });
    } catch (reason) {
      if (run === this.#checkRun) this.update({ error: errorText(reason), state: 'error' });
    }
  };

  readonly downloadFiles = async (files?: GameFile[]): Promise<void> => {
    const list = files ?? this.state.missingFiles;
    if (list.length === 0) return;
    this.update({ state: 'downloading', error: '', downloadProgress: null, isPaused: false, isCancelling: false });
    console.log(`Starting download with ${list.length} files`);
    await this.#runDownload(async () => {
      await invoke('reset_download');
      await delay(DOWNLOAD_START_PAUSE_MS);
      // A disposed controller's download never reaches the next bridge.
      if (this.#disposed) return;
      await invoke('download_files', { gamePath: this.state.gamePath, files: list });
      const done = new Set(list.map((file) => file.path));
      this.update({ missingFiles: this.state.missingFiles.filter((file) => !done.has(file.path)) });
    });
  };

  readonly downloadZarnExe = async (name = 'Zarn.exe'): Promise<void> => {
    this.update({
      state: 'downloading',
      error: '',
      isPaused: false,
      isCancelling: false,
      downloadProgress: {
        file: name,
        progress: 0,
        total_files: 1,
        current_file: 1,
        bytes_downloaded: 0,
        total_bytes: 0,
        speed: 0,
        time_remaining: 0,
        state: 'downloading',
        can_resume: false,
      },
    });
    await this.#runDownload(async () => {
      await invoke('reset_download');
      await invoke('download_zarn_exe', { gamePath: this.state.gamePath });
    });
  };

  // A download owns the "downloading" phase until its command answers, also after a cancel:
  // leaving it earlier would let a second download start beside the first.
  async #runDownload(work: () => Promise<void>): Promise<void> {
    this.#downloadRunning = true;
    try {
      await work();
      this.update({ state: 'ready', error: '', isCancelling: false });
    } catch (reason) {
      const text = errorText(reason);
      console.error('Download failed:', text);
      if (text === DOWNLOAD_CANCELLED) this.update({ state: 'ready', isCancelling: false });
      else this.update({ error: text, state: 'error', isCancelling: false });
    } finally {
      this.#downloadRunning = false;
    }
  }

  // The status word of a download under way in the launcher, or null when none runs.
  async #runningDownload(): Promise<string | null> {
    try {
      const status = await invoke('get_download_state');
      return RUNNING_DOWNLOAD.has(status) ? status : null;
    } catch (reason) {
      console.warn('Failed to read the download state:', reason);
      return null;
    }
  }

  // Holds the "downloading" phase while a run that an earlier page started goes on, as for a
  // run of this page, then checks the folder: what that run was given and how it ended are not
  // known here.
  async #followAdoptedDownload(): Promise<void> {
    await this.#runDownload(async () => {
      do {
        await delay(ADOPTED_DOWNLOAD_POLL_MS);
        if (this.#disposed) return;
      } while ((await this.#runningDownload()) !== null);
    });
    if (!this.#disposed && this.state.state === 'ready') await this.checkFiles();
  }

  readonly pauseDownload = async (): Promise<void> => {
    console.log('Pausing download...');
    try {
      await invoke('pause_download');
      this.update({ isPaused: true });
    } catch (reason) {
      console.error('Failed to pause download:', reason);
    }
  };

  readonly resumeDownload = async (): Promise<void> => {
    console.log('Resuming download...');
    try {
      await invoke('resume_download');
      this.update({ isPaused: false });
    } catch (reason) {
      console.error('Failed to resume download:', reason);
    }
  };

  readonly cancelDownload = async (): Promise<void> => {
    console.log('Cancelling download...');
    try {
      await invoke('cancel_download');
      if (this.#downloadRunning) this.update({ isPaused: false, isCancelling: true });
      else this.update({ isPaused: false, state: 'ready' });
    } catch (reason) {
      console.error('Failed to cancel download:', reason);
    }
  };

  readonly launchGame = async (): Promise<void> => {
    this.update({ state: 'launching', error: '' });
    try {
      await invoke('launch_game', { gamePath: this.state.gamePath });
      clearTimeout(this.#launchTimer);
      this.#launchTimer = setTimeout(() => {
        if (this.state.state === 'launching') this.update({ state: 'ready' });
      }, LAUNCH_SETTLE_MS);
    } catch (reason) {
      this.update({ error: errorText(reason), state: 'error' });
    }
  };

  readonly clearError = (): void => {
    this.update({ state: this.state.state === 'error' ? 'ready' : this.state.state, error: '' });
  };

  protected override changed(before: GameFilesState): void {
    const now = this.state;
    if (now.state === before.state && now.needsDirectory === before.needsDirectory && now.gamePath === before.gamePath) return;
    this.#restartIntegrityCheck();
  }

  #restartIntegrityCheck(): void {
    clearInterval(this.#integrityTimer);
    this.#integrityTimer = undefined;
    // A check that ends after dispose() must not start the timer again.
    if (this.#disposed) return;
    const { state, needsDirectory, gamePath } = this.state;
    if (!this.#features.integrityCheck || state !== 'ready' || needsDirectory || gamePath === '') return;
    this.#integrityTimer = setInterval(() => void this.#checkIntegrity(gamePath), INTEGRITY_CHECK_INTERVAL_MS);
  }

  async #checkIntegrity(gamePath: string): Promise<void> {
    if (this.#integrityRunning) return;
    this.#integrityRunning = true;
    try {
      if (await invoke('check_dll_integrity', { gamePath })) await this.checkFiles();
    } catch {
      // The next tick asks again.
    } finally {
      this.#integrityRunning = false;
    }
  }
}

function uploadCrashReports(gamePath: string | null): void {
  invoke('upload_pending_crash_reports', { token: null, userId: null, gamePath }).then(
    (summary) => {
      if (summary.uploaded > 0 || summary.failed > 0 || summary.invalid > 0) {
        console.log(
          `Crash report upload checked ${summary.scanned} entries: ${summary.uploaded} uploaded, ${summary.failed} failed, ${summary.invalid} invalid`,
        );
      }
    },
    (reason) => console.warn('Crash report upload check failed:', reason),
  );
}

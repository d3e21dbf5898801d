// The status line and the play button, computed from the game files, the login and the client
// choice on every change. The action bar keeps no state of its own.
import type { GameClientView, GameFile } from '../bridge/records';
import { formatBytes } from '../gameFiles/formatters';
import { BUSY_PHASES, type GameFilesState } from '../gameFiles/GameFilesController';

export const EXECUTABLE_NOT_FOUND = 'executable not found';
const NOT_FOUND_PREFIX = 'Game executable not found: ';

export type StatusStyle = 'error' | 'paused' | 'loading' | 'update' | 'ready';
export type StatusIcon = 'error' | 'paused' | 'download' | 'loading' | 'update' | 'ready';

export interface StatusLine {
  title: string;
  pillStyle: StatusStyle;
  pillText: string;
  detail: string;
  icon: StatusIcon;
}

export type PlayAction = 'none' | 'choose-folder' | 'download-executable' | 'reload' | 'update' | 'play';

export interface PlayButton {
  className: string;
  text: string;
  action: PlayAction;
}

export interface ActionBarInput {
  files: GameFilesState;
  client: GameClientView;
  executableName: string;
  loginLoading: boolean;
  loginError: string | null;
}

export interface ActionBarModel {
  status: StatusLine;
  button: PlayButton;
  updateList: GameFile[];
  updateOffered: boolean;
  selfUpdating: boolean;
  missingExecutableText: string;
  missingExecutableName: string;
  showBanner: boolean;
}

const stripLeadingSlashes = (path: string) => path.replace(/^[\\/]+/, '');

export function updateListOf(missingFiles: GameFile[], client: GameClientView): GameFile[] {
  if (client.selected === 'classic') return missingFiles;
  const executable = client.new_executable.toLowerCase();
  return missingFiles.filter((file) => stripLeadingSlashes(file.path).toLowerCase() === executable);
}

// Each replacement applies to its first match only, in this order.
const ERROR_CLEANUPS: [RegExp, string][] = [
  [/\(expected: [0-9a-f]{9,}, got: [0-9a-f]{9,}\)/, '(hash mismatch)'],
  [/^Failed after \d+ attempts: /, ''],
  [/Failed to remove existing file /, 'Cannot update '],
  [/: Access is denied\. \(os error \d+\)/, ' — access denied'],
  [/\(os error \d+\)/, ''],
];

export function cleanErrorText(text: string): string {
  return ERROR_CLEANUPS.reduce((cleaned, [pattern, replacement]) => cleaned.replace(pattern, replacement), text);
}

function missingExecutableTextOf(files: GameFilesState, loginError: string | null): string {
  return [files.error, loginError ?? ''].find((text) => text.includes(EXECUTABLE_NOT_FOUND)) ?? '';
}

function missingExecutableNameOf(text: string, executableName: string): string {
  const at = text.indexOf(NOT_FOUND_PREFIX);
  const name = at < 0 ? '' : text.slice(at + NOT_FOUND_PREFIX.length).trim();
  return name === '' ? executableName : name;
}

function roundedProgress(files: GameFilesState): number {
  const progress = files.downloadProgress?.progress;
  return typeof progress === 'number' && Number.isFinite(progress) ? Math.min(100, Math.max(0, Math.round(progress))) : 0;
}

function busyStatus(files: GameFilesState): StatusLine {
  const line = { pillStyle: 'loading', pillText: 'Working', icon: 'loading' } as const;
  if (files.state === 'verifying') {
    const progress = files.verificationProgress;
    const detail = progress ? `Checking ${progress.current_file} of ${progress.total_files} files` : 'Checking Cloudflare CDN...';
    return { ...line, title: 'Verifying Files', detail };
  }
  if (files.state === 'launching') return { ...line, title: 'Launching Game', detail: 'Starting game...' };
  return { ...line, title: 'Initializing', detail: 'Checking Cloudflare CDN...' };
}

function statusOf(input: ActionBarInput, model: Omit<ActionBarModel, 'status' | 'button'>): StatusLine {
  const { files, client } = input;
  if (files.needsDirectory) {
    return {
      title: 'Set Install Path',
      pillStyle: 'error',
      pillText: 'Setup Required',
      detail: 'Choose where to install game files to get started',
      icon: 'error',
    };
  }
  if (files.state === 'downloading') {
    return {
      title: files.isPaused ? 'Download Paused' : 'Downloading Update',
      pillStyle: files.isPaused ? 'paused' : 'loading',
      pillText: `${roundedProgress(files)}%`,
      detail: files.downloadProgress?.file || 'Preparing...',
      icon: files.isPaused ? 'paused' : 'download',
    };
  }
  if (BUSY_PHASES.has(files.state)) return busyStatus(files);
  // A launch with the game login that found no executable is shown like the plain launch's.
  if (files.state === 'error' || model.missingExecutableText !== '') {
    const missing = model.missingExecutableText !== '';
    return {
      title: missing ? 'Missing Game File' : 'Error',
      pillStyle: 'error',
      pillText: 'Action Required',
      detail: missing ? `${model.missingExecutableName} not found. Click below to download.` : cleanErrorText(files.error),
      icon: 'error',
    };
  }
  if (model.updateOffered) {
    const count = model.updateList.length;
    const size = model.updateList.reduce((total, file) => total + (Number.isFinite(file.size) ? file.size : 0), 0);
    return {
      title: 'Update Available',
      pillStyle: 'update',
      pillText: count === 1 ? '1 file' : `${count} files`,
      detail: `${formatBytes(size)} to download`,
      icon: 'update',
    };
  }
  const title = `Zarn v${files.manifest?.version || '1.0.0'}`;
  if (client.selected === 'classic') {
    return { title, pillStyle: 'ready', pillText: 'Verified', detail: 'All files verified and ready', icon: 'ready' };
  }
  const detail = client.new_installed ? 'New client ready to play' : `${client.new_executable} not downloaded yet`;
  return { title, pillStyle: 'ready', pillText: 'Ready', detail, icon: 'ready' };
}

function buttonOf(input: ActionBarInput, model: Omit<ActionBarModel, 'status' | 'button'>): PlayButton {
  const { files, loginLoading } = input;
  const busy = BUSY_PHASES.has(files.state) && files.state !== 'downloading';
  const downloading = files.state === 'downloading';
  const stateClass =
    files.state === 'error'
      ? 'state-error'
      : downloading
        ? 'state-downloading'
        : model.updateOffered
          ? 'state-update'
          : files.state === 'ready'
            ? 'state-ready'
            : 'state-loading';
  let text = 'PLAY';
  if (busy || loginLoading) text = 'LOADING';
  else if (model.missingExecutableText !== '') text = 'DOWNLOAD';
  else if (files.state === 'error') text = 'RETRY';
  else if (downloading) text = 'DOWNLOADING';
  else if (model.updateOffered) text = 'UPDATE';
  let action: PlayAction = 'play';
  if (model.selfUpdating) action = 'none';
  else if (files.needsDirectory) action = 'choose-folder';
  else if (downloading || busy || loginLoading) action = 'none';
  else if (model.missingExecutableText !== '') action = 'download-executable';
  else if (files.state === 'error') action = 'reload';
  else if (model.updateOffered) action = 'update';
  return { className: `play-btn ${stateClass}`, text, action };
}

export function actionBarModel(input: ActionBarInput): ActionBarModel {
  const { files } = input;
  const updateList = updateListOf(files.missingFiles, input.client);
  const missingExecutableText = missingExecutableTextOf(files, input.loginError);
  const base = {
    updateList,
    updateOffered: files.state === 'ready' && updateList.length > 0,
    selfUpdating: files.updateDownloading || files.autoUpdating,
    missingExecutableText,
    missingExecutableName: missingExecutableNameOf(missingExecutableText, input.executableName),
    showBanner: files.state === 'downloading' || files.state === 'verifying',
  };
  return { ...base, status: statusOf(input, base), button: buttonOf(input, base) };
}

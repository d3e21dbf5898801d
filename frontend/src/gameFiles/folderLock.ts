import type { LauncherPhase } from './GameFilesController';

// Why the game folder cannot change now, or undefined when it can. A check or download runs on
// in the folder it started in, so picking another one meanwhile would hide it from the window.
export function folderLockReason(phase: LauncherPhase, selfUpdating: boolean): string | undefined {
  if (selfUpdating) return 'The folder can change once the launcher has updated itself';
  if (phase === 'downloading') return 'The folder can change once the download ends';
  if (phase === 'verifying' || phase === 'initializing') return 'The folder can change once the file check ends';
  if (phase === 'launching') return 'The folder can change once the game has started';
  return undefined;
}

// Why the files cannot be checked now, or undefined when they can.
export function checkLockReason(phase: LauncherPhase, selfUpdating: boolean): string | undefined {
  if (selfUpdating) return 'The files can be checked once the launcher has updated itself';
  if (phase === 'downloading') return 'The files can be checked once the download ends';
  if (phase === 'verifying' || phase === 'initializing') return 'The files are being checked';
  if (phase === 'launching') return 'The files can be checked once the game has started';
  return undefined;
}

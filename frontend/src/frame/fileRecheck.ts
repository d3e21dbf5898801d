// The main window runs the game-file check again every 5 minutes while nothing else is busy
// with the files and a game folder is known.
export const FILE_RECHECK_INTERVAL_MS = 5 * 60 * 1000;

const BUSY_PHASES = new Set(['initializing', 'verifying', 'launching', 'downloading']);

export interface FileCheckSnapshot {
  phase: string;
  gamePath: string;
}

export function shouldRecheckFiles({ phase, gamePath }: FileCheckSnapshot): boolean {
  return !BUSY_PHASES.has(phase) && gamePath !== '';
}

// Starts the timer; the snapshot is read at every tick. Answers the function that stops it.
export function startFileRecheck(snapshot: () => FileCheckSnapshot, checkFiles: () => void): () => void {
  const timer = setInterval(() => {
    if (shouldRecheckFiles(snapshot())) checkFiles();
  }, FILE_RECHECK_INTERVAL_MS);
  return () => clearInterval(timer);
}

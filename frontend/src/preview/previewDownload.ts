// A download that moves in preview mode: progress events at a steady made-up speed, with pause,
// resume and cancel, so the banner can be seen and tried in a plain browser.
import type { DownloadProgress, DownloadStateWord, GameFile } from '../bridge/records';

export const PREVIEW_SPEED = 1_536_000;
export const PREVIEW_TICK_MS = 200;

type Emit = (event: string, payload: unknown) => void;

interface Running {
  files: GameFile[];
  done: number;
  paused: boolean;
  cancelled: boolean;
}

let running: Running | null = null;
// Files a finished preview download put in place; the next check finds them.
const installed = new Set<string>();

export function previewInstalled(path: string): boolean {
  return installed.has(path);
}

function progressOf(run: Running, state: DownloadStateWord): DownloadProgress {
  const total = run.files.reduce((sum, file) => sum + file.size, 0);
  let before = 0;
  let index = 0;
  while (index < run.files.length - 1 && before + run.files[index]!.size <= run.done) before += run.files[index++]!.size;
  const speed = run.paused ? 0 : PREVIEW_SPEED;
  return {
    file: run.files[index]?.path ?? '',
    progress: total === 0 ? 100 : (run.done / total) * 100,
    total_files: run.files.length,
    current_file: index + 1,
    bytes_downloaded: run.done,
    total_bytes: total,
    speed,
    time_remaining: speed === 0 ? 0 : Math.ceil((total - run.done) / speed),
    state,
    can_resume: true,
  };
}

export function previewDownload(files: GameFile[], emit: Emit): Promise<null> {
  const run: Running = { files, done: 0, paused: false, cancelled: false };
  running = run;
  const total = files.reduce((sum, file) => sum + file.size, 0);
  return new Promise((resolve, reject) => {
    const timer = setInterval(() => {
      if (run.cancelled) {
        clearInterval(timer);
        emit('download-progress', progressOf(run, 'cancelled'));
        reject('Download cancelled');
        return;
      }
      if (run.paused) return;
      run.done = Math.min(total, run.done + (PREVIEW_SPEED * PREVIEW_TICK_MS) / 1000);
      const finished = run.done >= total;
      emit('download-progress', progressOf(run, finished ? 'completed' : 'downloading'));
      if (!finished) return;
      clearInterval(timer);
      for (const file of files) installed.add(file.path);
      if (running === run) running = null;
      resolve(null);
    }, PREVIEW_TICK_MS);
  });
}

export function previewPause(emit: Emit): null {
  if (running) {
    running.paused = true;
    emit('download-progress', progressOf(running, 'paused'));
  }
  return null;
}

export function previewResume(): null {
  if (running) running.paused = false;
  return null;
}

export function previewCancel(): null {
  if (running) running.cancelled = true;
  running = null;
  return null;
}

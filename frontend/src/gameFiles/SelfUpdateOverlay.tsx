import { Dialog } from '../dialogs/Dialog';
import type { GameFilesState } from './GameFilesController';
import { percent } from './formatters';

// Shown while the launcher replaces itself at start; nothing behind it can be used.
export function SelfUpdateOverlay({ files }: { files: GameFilesState }) {
  const progress = files.updateProgress;
  const text = files.updateDownloading
    ? `Downloading update${progress ? ` (${percent(progress.progress)}%)` : ''}...`
    : 'Installing the update... The launcher will restart automatically.';
  return (
    <Dialog labelledBy="self-update-title" className="modal self-update-modal" backdropClassName="modal-backdrop auto-update-overlay">
      <div className="modal-body self-update-body" aria-live="polite">
        <span className="spinner spinner-large" aria-hidden="true" />
        <h2 id="self-update-title">{files.updateDownloading ? 'Updating Launcher' : 'Applying Update'}</h2>
        <p>{text}</p>
        <button type="button" className="btn btn-primary" disabled>
          Applying…
        </button>
      </div>
    </Dialog>
  );
}

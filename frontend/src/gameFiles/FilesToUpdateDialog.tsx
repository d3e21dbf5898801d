import type { GameFile } from '../bridge/records';
import { Dialog } from '../dialogs/Dialog';
import { formatBytes } from './formatters';

export function FilesToUpdateDialog({ files, onClose }: { files: GameFile[]; onClose: () => void }) {
  return (
    <Dialog labelledBy="files-to-update-title" className="modal files-modal" onClose={onClose} closeOnBackdrop>
      <div className="modal-header">
        <h2 id="files-to-update-title">Files to Update</h2>
        <button type="button" className="icon-btn modal-close" aria-label="Close dialog" onClick={onClose}>
          x
        </button>
      </div>
      <div className="modal-body">
        <ul className="file-list">
          {files.map((file) => (
            <li key={file.path} className="file-row">
              <span className="file-path">{file.path}</span>
              <span className="file-size">{formatBytes(file.size)}</span>
            </li>
          ))}
        </ul>
      </div>
      <div className="modal-actions">
        <button type="button" className="btn" onClick={onClose}>
          Close
        </button>
      </div>
    </Dialog>
  );
}

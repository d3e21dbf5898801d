import { Dialog } from '../dialogs/Dialog';
import { WarningIcon } from './icons';
import { DIRECTX_DOWNLOAD_URL, useLinkOpener } from './links';

export function DirectXDialog({ onClose }: { onClose: () => void }) {
  const [open, failure] = useLinkOpener();
  return (
    <Dialog labelledBy="directx-title" className="modal directx-modal" onClose={onClose}>
      <div className="modal-header warning">
        <WarningIcon />
        <h2 id="directx-title">DirectX 9 Required</h2>
      </div>
      <div className="modal-body">
        <p>DirectX 9.0c is required to run Zarn.</p>
        {failure && (
          <p className="link-failure" role="alert">
            {failure}
          </p>
        )}
      </div>
      <div className="modal-actions">
        <button type="button" className="link-btn" onClick={() => open(DIRECTX_DOWNLOAD_URL)}>
          Download from Microsoft &gt;
        </button>
        <button type="button" className="btn btn-primary" onClick={onClose}>
          OK
        </button>
      </div>
    </Dialog>
  );
}

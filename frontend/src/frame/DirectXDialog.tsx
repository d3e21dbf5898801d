import { WarningIcon } from './icons';
import { DIRECTX_DOWNLOAD_URL, openLink } from './links';

export function DirectXDialog({ onClose }: { onClose: () => void }) {
  return (
    <div className="modal-backdrop">
      <div className="modal directx-modal" role="dialog" aria-modal="true" aria-labelledby="directx-title">
        <div className="modal-header warning">
          <WarningIcon />
          <h2 id="directx-title">DirectX 9 Required</h2>
        </div>
        <div className="modal-body">
          <p>DirectX 9.0c is required to run Zarn.</p>
        </div>
        <div className="modal-actions">
          <button type="button" className="link-btn" onClick={() => void openLink(DIRECTX_DOWNLOAD_URL)}>
            Download from Microsoft &gt;
          </button>
          <button type="button" className="btn btn-primary" onClick={onClose}>
            OK
          </button>
        </div>
      </div>
    </div>
  );
}

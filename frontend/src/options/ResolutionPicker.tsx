import { Dialog } from '../dialogs/Dialog';
import { RESOLUTION_GROUPS, sameSize, type Size } from './resolutions';

interface ResolutionPickerProps {
  current: Size;
  onPick: (size: Size) => void;
  onClose: () => void;
}

export function ResolutionPicker({ current, onPick, onClose }: ResolutionPickerProps) {
  return (
    <Dialog labelledBy="resolution-title" className="modal resolution-modal" onClose={onClose} closeOnBackdrop>
      <div className="modal-header">
        <h2 id="resolution-title">Select Resolution</h2>
        <button type="button" className="icon-btn modal-close" aria-label="Close" onClick={onClose}>
          ✕
        </button>
      </div>
      <div className="modal-body resolution-groups">
        {RESOLUTION_GROUPS.map((group) => (
          <section key={group.title} className="resolution-group">
            <h3>{group.title}</h3>
            <div className="resolution-entries">
              {group.entries.map((entry) => (
                <button
                  key={entry.label}
                  type="button"
                  className={sameSize(entry, current) ? 'option-btn active' : 'option-btn'}
                  aria-pressed={sameSize(entry, current)}
                  onClick={() => onPick(entry)}
                >
                  {entry.label}
                </button>
              ))}
            </div>
          </section>
        ))}
      </div>
    </Dialog>
  );
}

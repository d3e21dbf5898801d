import type { ReactNode } from 'react';
import type { ActionBarModel } from './actionBarModel';
import { StatusIconView } from './statusIcons';
import { Tooltip } from '../look/Tooltip';

interface ActionBarProps {
  model: ActionBarModel;
  folderControls: ReactNode;
  onPlayAction: () => void;
  onSkipUpdate: () => void;
  onViewFiles: () => void;
  inert?: boolean;
}

export function ActionBar({ model, folderControls, onPlayAction, onSkipUpdate, onViewFiles, inert = false }: ActionBarProps) {
  const { status, button } = model;
  return (
    <footer className="action-bar" inert={inert}>
      <div className="action-status" role="status" aria-live="polite">
        <span className={`status-icon ${status.icon}`}>
          <StatusIconView icon={status.icon} />
        </span>
        <div className="status-text">
          <div className="status-title-row">
            <span className="status-title">{status.title}</span>
            <span className={`status-pill ${status.pillStyle}`}>{status.pillText}</span>
          </div>
          <Tooltip text={status.detail}>
            <span className="status-detail">{status.detail}</span>
          </Tooltip>
        </div>
      </div>
      <div className="action-folder">{folderControls}</div>
      <div className="action-play">
        {model.updateOffered && !model.selfUpdating && (
          <>
            <button type="button" className="btn btn-small" onClick={onSkipUpdate}>
              Skip Update
            </button>
            <button type="button" className="btn btn-small" onClick={onViewFiles}>
              View Files
            </button>
          </>
        )}
        <button type="button" className={button.className} disabled={button.action === 'none'} onClick={onPlayAction}>
          {button.text}
        </button>
      </div>
    </footer>
  );
}

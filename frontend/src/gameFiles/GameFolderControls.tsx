import type { GameFilesController, GameFilesState } from './GameFilesController';
import { BUSY_PHASES } from './GameFilesController';
import { Tooltip } from '../look/Tooltip';
import { LockableButton } from './LockableButton';
import { folderLockReason } from './folderLock';

interface GameFolderControlsProps {
  controller: GameFilesController;
  files: GameFilesState;
  selfUpdating: boolean;
  onChange: () => void;
}

// The folder in use with Check and Change, in the action bar once a folder is known.
export function GameFolderControls({ controller, files, selfUpdating, onChange }: GameFolderControlsProps) {
  if (files.needsDirectory || files.gamePath === '') return null;
  return (
    <div className="folder-controls">
      <Tooltip text={files.gamePath}>
        <span className="status-path">{files.gamePath}</span>
      </Tooltip>
      <button
        type="button"
        className="btn btn-small"
        aria-label="Check game files"
        disabled={BUSY_PHASES.has(files.state) || selfUpdating}
        onClick={() => void controller.checkFiles()}
      >
        Check
      </button>
      <LockableButton className="btn btn-small" label="Change game folder" lockedBecause={folderLockReason(files.state, selfUpdating)} onClick={onChange}>
        Change
      </LockableButton>
    </div>
  );
}

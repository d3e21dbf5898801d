import type { GameFilesController, GameFilesState } from './GameFilesController';
import { Tooltip } from '../look/Tooltip';
import { LockableButton } from '../look/LockableButton';
import { checkLockReason, folderLockReason } from './folderLock';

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
      <LockableButton
        className="btn btn-small"
        label="Check game files"
        lockedBecause={checkLockReason(files.state, selfUpdating)}
        onClick={() => void controller.checkFiles()}
      >
        Check
      </LockableButton>
      <LockableButton className="btn btn-small" label="Change game folder" lockedBecause={folderLockReason(files.state, selfUpdating)} onClick={onChange}>
        Change
      </LockableButton>
    </div>
  );
}

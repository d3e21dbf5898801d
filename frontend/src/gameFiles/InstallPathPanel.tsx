import { useEffect, useRef } from 'react';
import type { FolderChoice } from './folderChoice';
import type { GameFilesController, LauncherPhase } from './GameFilesController';
import { Tooltip } from '../look/Tooltip';
import { LockableButton } from '../look/LockableButton';
import { folderLockReason } from './folderLock';

interface InstallPathPanelProps {
  controller: GameFilesController;
  gamePath: string;
  needsDirectory: boolean;
  phase: LauncherPhase;
  // Why the folder last typed or picked could not be used; empty when nothing failed.
  error: string;
  choice: FolderChoice;
}

export function InstallPathPanel({ controller, gamePath, needsDirectory, phase, error, choice }: InstallPathPanelProps) {
  const { typedPath } = choice;
  const canApply = typedPath !== '' && typedPath !== gamePath;
  const panel = useRef<HTMLElement>(null);
  // Nothing works without a folder: on a small window the side bar scrolls down to this panel,
  // its last part, and again when an error below the input pushes its buttons down.
  // (scrollIntoView would also shift the window's clipped frame.)
  useEffect(() => {
    const sideBar = panel.current?.closest('.sidebar');
    if (sideBar) sideBar.scrollTop = sideBar.scrollHeight;
  }, [error]);
  return (
    <section ref={panel} className="panel path-panel" aria-labelledby="install-path-title">
      <div className="panel-title-row">
        <div>
          <h2 id="install-path-title" className="panel-title">
            Install Path
          </h2>
          <p className="panel-subtitle">Required to continue</p>
        </div>
        <span className="badge badge-required">Required</span>
      </div>
      <form
        className="path-form"
        onSubmit={(event) => {
          event.preventDefault();
          if (canApply) void controller.selectGameFolder(typedPath);
        }}
      >
        <input
          type="text"
          className="text-input"
          placeholder="C:\Games"
          aria-label="Install path"
          value={typedPath}
          spellCheck={false}
          aria-invalid={error !== ''}
          aria-describedby={error !== '' ? 'install-path-error' : undefined}
          onChange={(event) => choice.setTypedPath(event.target.value)}
          onFocus={() => choice.setInputFocused(true)}
          onBlur={() => choice.setInputFocused(false)}
        />
        {error !== '' && (
          <Tooltip text={error}>
            <p id="install-path-error" className="panel-error path-error" role="alert">
              {error}
            </p>
          </Tooltip>
        )}
        <div className="path-actions">
          <LockableButton className="btn" lockedBecause={folderLockReason(phase, false)} onClick={choice.browseIntoInput}>
            Browse
          </LockableButton>
          <button type="submit" className="btn btn-primary" disabled={!canApply}>
            {needsDirectory ? 'Set Path' : 'Update Path'}
          </button>
        </div>
      </form>
    </section>
  );
}

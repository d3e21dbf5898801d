import type { ReactNode } from 'react';
import { CloseIcon, GearIcon, MinimizeIcon } from './icons';
import { closeWindow, minimizeWindow, openSettingsWindow } from './windowActions';
import { Tooltip } from '../look/Tooltip';

interface TitleBarProps {
  // The server status and player count chips.
  chips?: ReactNode;
  // The server selector, shown for the classic client.
  serverSelector?: ReactNode;
  // A dialog of the page is open: all but the window's own buttons wait for it.
  behindDialog?: boolean;
}

export function TitleBar({ chips, serverSelector, behindDialog = false }: TitleBarProps) {
  return (
    <header className="header header--compact">
      <div className="header-brand" inert={behindDialog}>
        <span className="brand">Zarn Launcher</span>
        <span className="brand-divider">—</span>
        {chips}
      </div>
      <div className="header-selector" inert={behindDialog}>
        {serverSelector}
      </div>
      <div className="header-actions">
        <Tooltip text="Settings">
          <button type="button" className="icon-btn" aria-label="Settings" onClick={openSettingsWindow}>
            <GearIcon />
          </button>
        </Tooltip>
        <Tooltip text="Minimize">
          <button type="button" className="icon-btn" aria-label="Minimize" onClick={minimizeWindow}>
            <MinimizeIcon />
          </button>
        </Tooltip>
        <Tooltip text="Close">
          <button type="button" className="icon-btn close" aria-label="Close" onClick={closeWindow}>
            <CloseIcon />
          </button>
        </Tooltip>
      </div>
    </header>
  );
}

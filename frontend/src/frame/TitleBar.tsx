import type { ReactNode } from 'react';
import { CloseIcon, GearIcon, MinimizeIcon } from './icons';
import { closeWindow, minimizeWindow, openSettingsWindow } from './windowActions';

interface TitleBarProps {
  // The server status and player count chips.
  chips?: ReactNode;
  // The server selector, shown for the classic client.
  serverSelector?: ReactNode;
}

export function TitleBar({ chips, serverSelector }: TitleBarProps) {
  return (
    <header className="header header--compact">
      <div className="header-brand">
        <span className="brand">Zarn Launcher</span>
        <span className="brand-divider">—</span>
        {chips}
      </div>
      {serverSelector}
      <div className="header-actions">
        <button type="button" className="icon-btn" aria-label="Settings" title="Settings" onClick={openSettingsWindow}>
          <GearIcon />
        </button>
        <button type="button" className="icon-btn" aria-label="Minimize" title="Minimize" onClick={minimizeWindow}>
          <MinimizeIcon />
        </button>
        <button type="button" className="icon-btn close" aria-label="Close" title="Close" onClick={closeWindow}>
          <CloseIcon />
        </button>
      </div>
    </header>
  );
}

import { useEffect, useRef, useState, type MouseEvent } from 'react';
import { currentWindow, isPreview } from '../bridge/bridge';
import { DebugPanel } from '../preview/DebugPanel';
import { DirectXDialog } from './DirectXDialog';
import { StaticBackgroundSwitch } from './StaticBackgroundSwitch';
import { TitleBar } from './TitleBar';
import { startsWindowDrag } from './dragRegions';
import { directXMissing, settleBackgroundSetting } from './startup';

type DirectXDialogState = 'not-shown' | 'open' | 'closed';

// The main window: title bar, body with its three columns, action bar and the dialog layer.
export function LauncherApp() {
  const [directXDialog, setDirectXDialog] = useState<DirectXDialogState>('not-shown');
  const started = useRef(false);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    settleBackgroundSetting();
    void directXMissing().then((missing) => {
      // Shown at most once per start.
      if (missing) setDirectXDialog((state) => (state === 'not-shown' ? 'open' : state));
    });
  }, []);

  const dragWindow = (event: MouseEvent<HTMLDivElement>) => {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    if (!startsWindowDrag(event.target, event.currentTarget)) return;
    // A refused drag leaves the window where it is; nothing to show.
    currentWindow.startDragging().catch(() => {});
  };

  return (
    <>
      <div className="app" onMouseDown={dragWindow}>
        <TitleBar />
        <main className="launcher-body">
          <div className="content-bg" aria-hidden="true" />
          <aside className="sidebar sidebar--left">
            <StaticBackgroundSwitch />
          </aside>
          <section className="center-stage" />
          <aside className="sidebar sidebar--right" />
        </main>
        <footer className="action-bar">
          <div className="action-status" />
          <div className="action-folder" />
          <div className="action-play" />
        </footer>
      </div>
      {directXDialog === 'open' && <DirectXDialog onClose={() => setDirectXDialog('closed')} />}
      {isPreview() && <DebugPanel />}
    </>
  );
}

import { useEffect, useRef, useState, type MouseEvent } from 'react';
import { currentWindow, invoke, isPreview } from '../bridge/bridge';
import type { GameClientKind } from '../bridge/records';
import { OptionsPanel } from '../options/OptionsPanel';
import { ServerSelector } from '../options/ServerSelector';
import { useGameOptionsStore } from '../options/useGameOptionsStore';
import { useServerCatalogStore } from '../options/useServerCatalogStore';
import { useServerPingMonitor } from '../options/useServerPingMonitor';
import { DebugPanel } from '../preview/DebugPanel';
import { DirectXDialog } from './DirectXDialog';
import { StaticBackgroundSwitch } from './StaticBackgroundSwitch';
import { TitleBar } from './TitleBar';
import { startsWindowDrag } from './dragRegions';
import { directXMissing, settleBackgroundSetting } from './startup';

type DirectXDialogState = 'not-shown' | 'open' | 'closed';

// The game folder and the client variant as the launcher knows them at start; the game-files
// controller and the client choice take these over.
function useInstalledGame(): { gamePath: string | null; client: GameClientKind | null } {
  const [game, setGame] = useState<{ gamePath: string | null; client: GameClientKind | null }>({ gamePath: null, client: null });
  useEffect(() => {
    let live = true;
    void (async () => {
      try {
        const gamePath = await invoke('get_game_path');
        if (live) setGame({ gamePath, client: null });
        if (gamePath === null) return;
        const client = (await invoke('get_game_client', { gamePath })).selected;
        if (live) setGame({ gamePath, client });
      } catch (reason) {
        console.error('Failed to find the game folder or client:', reason);
      }
    })();
    return () => {
      live = false;
    };
  }, []);
  return game;
}

// The main window: title bar, body with its three columns, action bar and the dialog layer.
export function LauncherApp() {
  const [directXDialog, setDirectXDialog] = useState<DirectXDialogState>('not-shown');
  const started = useRef(false);
  const { gamePath, client } = useInstalledGame();
  const classicFolder = client === 'classic' ? gamePath : null;
  const gameOptions = useGameOptionsStore(gamePath);
  const serverCatalog = useServerCatalogStore(classicFolder);
  const serverPings = useServerPingMonitor(classicFolder, serverCatalog.servers);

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
        <TitleBar
          serverSelector={
            client === 'classic' && <ServerSelector catalog={serverCatalog} pings={serverPings.pings} gamePath={classicFolder} />
          }
        />
        <main className="launcher-body">
          <div className="content-bg" aria-hidden="true" />
          <aside className="sidebar sidebar--left">
            <StaticBackgroundSwitch />
          </aside>
          <section className="center-stage">
            <div className="tools-grid">
              <OptionsPanel store={gameOptions} gamePath={gamePath} signedIn={false} />
            </div>
          </section>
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

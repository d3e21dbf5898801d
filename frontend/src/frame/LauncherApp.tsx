import { lazy, Suspense, useEffect, useRef, useState, type MouseEvent } from 'react';
import { currentWindow, isPreview } from '../bridge/bridge';
import { LoginPanel } from '../account/LoginPanel';
import { ActionBar } from '../actionBar/ActionBar';
import { actionBarModel } from '../actionBar/actionBarModel';
import { play, runPlayAction, selectClient, type PlayContext } from '../actionBar/playActions';
import { DownloadBanner } from '../gameFiles/DownloadBanner';
import { FilesToUpdateDialog } from '../gameFiles/FilesToUpdateDialog';
import { GameFolderControls } from '../gameFiles/GameFolderControls';
import { InstallPathPanel } from '../gameFiles/InstallPathPanel';
import { SelfUpdateOverlay } from '../gameFiles/SelfUpdateOverlay';
import { useFolderChoice } from '../gameFiles/folderChoice';
import { OptionsPanel } from '../options/OptionsPanel';
import { ResolutionPicker } from '../options/ResolutionPicker';
import { ServerSelector } from '../options/ServerSelector';
import { useGameOptionsStore } from '../options/useGameOptionsStore';
import { useServerCatalogStore } from '../options/useServerCatalogStore';
import { useServerPingMonitor } from '../options/useServerPingMonitor';
import { CharacterList } from '../characters/CharacterList';
import { DailyLoginPanel } from '../home/DailyLoginPanel';
import { Announcements, ServerChips, VoteButton } from '../home/HomeViews';
import { DirectXDialog } from './DirectXDialog';
import { StaticBackgroundSwitch } from './StaticBackgroundSwitch';
import { TitleBar } from './TitleBar';
import { startsWindowDrag } from './dragRegions';
import { useLinkOpener } from './links';
import { useLauncherState } from './launcherState';
import { directXMissing, settleBackgroundSetting } from './startup';
import { Tooltip } from '../look/Tooltip';

type DirectXDialogState = 'not-shown' | 'open' | 'closed';

// Only development builds carry the preview's panel.
const DebugPanel = __ZARN_PREVIEW__
  ? lazy(() => import('../preview/DebugPanel').then((module) => ({ default: module.DebugPanel })))
  : () => null;

// The main window: title bar, body with its three columns, action bar and the dialog layer.
export function LauncherApp() {
  const [directXDialog, setDirectXDialog] = useState<DirectXDialogState>('not-shown');
  const [filesDialogOpen, setFilesDialogOpen] = useState(false);
  const [resolutionPickerOpen, setResolutionPickerOpen] = useState(false);
  const started = useRef(false);
  const { holders, files, account, session, client, home, rewards, signedIn, launchCharacter } = useLauncherState();
  const [openLink, linkFailure] = useLinkOpener();
  const choice = useFolderChoice(holders.files, files.gamePath);
  const model = actionBarModel({
    files,
    client: client.client,
    executableName: client.executableName,
    loginLoading: session.isLoading,
    loginError: session.error,
  });
  const gamePath = files.gamePath === '' ? null : files.gamePath;
  const classicFolder = client.client.selected === 'classic' ? gamePath : null;
  // The start-up holds "initializing" until its check ends.
  const gameOptions = useGameOptionsStore(gamePath, files.state === 'verifying' || files.state === 'initializing');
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

  const playContext: PlayContext = {
    files: holders.files,
    filesState: files,
    session: holders.session,
    sessionState: session,
    client: holders.client,
    model,
    choice,
    launchCharacter,
  };

  const dialogOpen = directXDialog === 'open' || filesDialogOpen || resolutionPickerOpen || files.autoUpdating;
  const clientRowDisabled = ['launching', 'downloading', 'verifying'].includes(files.state) || session.isLoading;

  return (
    <>
      {/* The self-update overlay blocks the whole window; a dialog leaves the title bar's buttons. */}
      <div className="app" onMouseDown={dragWindow} inert={files.autoUpdating}>
        <TitleBar
          behindDialog={dialogOpen}
          chips={<ServerChips home={home} />}
          serverSelector={
            classicFolder !== null && <ServerSelector catalog={serverCatalog} pings={serverPings.pings} gamePath={classicFolder} />
          }
        />
        <main className="launcher-body" inert={dialogOpen}>
          <div className="content-bg" aria-hidden="true" />
          <aside className="sidebar sidebar--left">
            <LoginPanel
              account={holders.account}
              accountState={account}
              session={holders.session}
              sessionState={session}
              clientChoice={client}
              clientRowDisabled={clientRowDisabled}
              onSelectClient={(kind) => selectClient(playContext, kind)}
              launcherUpdateNotice={files.launcherUpdateNotice}
            />
            <StaticBackgroundSwitch />
            {files.needsDirectory && (
              <InstallPathPanel
                controller={holders.files}
                gamePath={files.gamePath}
                needsDirectory={files.needsDirectory}
                phase={files.state}
                // While no folder is set, an error can only come from the folder just chosen.
                error={files.state === 'error' ? files.error : ''}
                choice={choice}
              />
            )}
          </aside>
          <section className="center-stage">
            <Announcements posts={home.announcements} onOpen={openLink} />
            {linkFailure && (
              <Tooltip text={linkFailure}>
                <p className="link-failure" role="alert">
                  {linkFailure}
                </p>
              </Tooltip>
            )}
            {files.state === 'ready' && (
              <div className="tools-grid">
                <OptionsPanel store={gameOptions} gamePath={gamePath} signedIn={signedIn} onPickResolution={() => setResolutionPickerOpen(true)} />
                {signedIn && (
                  <div className="home-tools">
                    <VoteButton voting={rewards.voting} onOpen={openLink} />
                    {rewards.dailyLogin && <DailyLoginPanel status={rewards.dailyLogin} onRefresh={() => void holders.rewards.refreshDailyLogin()} />}
                  </div>
                )}
              </div>
            )}
            <DownloadBanner controller={holders.files} files={files} />
          </section>
          <aside className="sidebar sidebar--right">
            <CharacterList
              account={holders.account}
              accountState={account}
              signedIn={signedIn}
              choice={holders.launchChoice}
              launchCharacter={launchCharacter}
              details={holders.details}
              reorder={holders.reorder}
            />
          </aside>
        </main>
        <ActionBar
          inert={dialogOpen}
          model={model}
          folderControls={
            <GameFolderControls controller={holders.files} files={files} selfUpdating={model.selfUpdating} onChange={choice.changeFolder} />
          }
          onPlayAction={() => runPlayAction(playContext)}
          onSkipUpdate={() => play(playContext)}
          onViewFiles={() => setFilesDialogOpen(true)}
        />
      </div>
      {directXDialog === 'open' && <DirectXDialog onClose={() => setDirectXDialog('closed')} />}
      {resolutionPickerOpen && (
        <ResolutionPicker
          current={gameOptions.options}
          onClose={() => setResolutionPickerOpen(false)}
          onPick={(size) => {
            setResolutionPickerOpen(false);
            void gameOptions.setResolution(size.width, size.height);
          }}
        />
      )}
      {filesDialogOpen && <FilesToUpdateDialog files={model.updateList} onClose={() => setFilesDialogOpen(false)} />}
      {files.autoUpdating && <SelfUpdateOverlay files={files} />}
      {__ZARN_PREVIEW__ && isPreview() && (
        <Suspense fallback={null}>
          <DebugPanel />
        </Suspense>
      )}
    </>
  );
}

// The main window's state holders, one each, created with the window and wired to each other:
// the game folder feeds the saved login and the client choice, the sign-in state the play gate.
import { useEffect, useState } from 'react';
import { isPreview } from '../bridge/bridge';
import { AccountApi, isSignedIn } from '../account/AccountApi';
import { LoginSession } from '../account/LoginSession';
import { GameClientChoice } from '../actionBar/GameClientChoice';
import { PlayVerificationMonitor } from '../actionBar/PlayVerificationMonitor';
import { GameFilesController } from '../gameFiles/GameFilesController';
import { useStore } from '../state/useStore';
import { startFileRecheck } from './fileRecheck';

export interface LauncherHolders {
  files: GameFilesController;
  account: AccountApi;
  session: LoginSession;
  client: GameClientChoice;
  monitor: PlayVerificationMonitor;
}

function createHolders(): LauncherHolders {
  const native = !isPreview();
  return {
    files: new GameFilesController({ selfUpdate: native, crashUpload: native, integrityCheck: native }),
    account: new AccountApi(),
    session: new LoginSession(),
    client: new GameClientChoice(),
    monitor: new PlayVerificationMonitor(),
  };
}

export function useLauncherState() {
  const [holders] = useState(createHolders);
  const files = useStore(holders.files);
  const account = useStore(holders.account);
  const session = useStore(holders.session);
  const client = useStore(holders.client);
  const signedIn = isSignedIn(account);

  useEffect(() => {
    void holders.files.start();
    holders.monitor.start();
    const stopRecheck = startFileRecheck(
      () => ({ phase: holders.files.state.state, gamePath: holders.files.state.gamePath }),
      () => void holders.files.checkFiles(),
    );
    return stopRecheck;
  }, [holders]);

  useEffect(() => {
    void holders.session.setGamePath(files.gamePath);
    void holders.client.setGamePath(files.gamePath);
  }, [holders, files.gamePath]);

  useEffect(() => {
    if (!signedIn) void holders.monitor.cancel();
  }, [holders, signedIn]);

  return { holders, files, account, session, client, signedIn };
}

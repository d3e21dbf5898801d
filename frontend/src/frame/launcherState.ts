// The main window's state holders, one each, created with the window and wired to each other:
// the game folder feeds the saved login and the client choice, the sign-in state the play gate.
import { useEffect, useState } from 'react';
import { isPreview } from '../bridge/bridge';
import { AccountApi, isSignedIn } from '../account/AccountApi';
import { LoginSession } from '../account/LoginSession';
import { GameClientChoice } from '../actionBar/GameClientChoice';
import { PlayVerificationMonitor } from '../actionBar/PlayVerificationMonitor';
import { CharacterDetails } from '../characters/CharacterDetails';
import { LaunchCharacterChoice, launchCharacter } from '../characters/LaunchCharacterChoice';
import { ReorderDraft } from '../characters/ReorderDraft';
import { GameFilesController } from '../gameFiles/GameFilesController';
import { DailyRewards } from '../home/DailyRewards';
import { HomeMonitor } from '../home/HomeMonitor';
import { useStore } from '../state/useStore';
import { startFileRecheck } from './fileRecheck';

export interface LauncherHolders {
  files: GameFilesController;
  account: AccountApi;
  session: LoginSession;
  client: GameClientChoice;
  monitor: PlayVerificationMonitor;
  launchChoice: LaunchCharacterChoice;
  details: CharacterDetails;
  reorder: ReorderDraft;
  home: HomeMonitor;
  rewards: DailyRewards;
}

function createHolders(): LauncherHolders {
  const native = !isPreview();
  const account = new AccountApi();
  return {
    files: new GameFilesController({ selfUpdate: native, crashUpload: native, integrityCheck: native }),
    account,
    session: new LoginSession(),
    client: new GameClientChoice(),
    monitor: new PlayVerificationMonitor(),
    launchChoice: new LaunchCharacterChoice(),
    details: new CharacterDetails(account),
    reorder: new ReorderDraft(account),
    home: new HomeMonitor(),
    rewards: new DailyRewards(account),
  };
}

export function useLauncherState() {
  const [holders] = useState(createHolders);
  const files = useStore(holders.files);
  const account = useStore(holders.account);
  const session = useStore(holders.session);
  const client = useStore(holders.client);
  const launchChoice = useStore(holders.launchChoice);
  const home = useStore(holders.home);
  const rewards = useStore(holders.rewards);
  const signedIn = isSignedIn(account);
  const chosenCharacter = launchCharacter(account.characters, launchChoice.chosenId, signedIn);

  useEffect(() => {
    void holders.files.start();
    holders.monitor.start();
    const stopRecheck = startFileRecheck(
      () => ({ phase: holders.files.state.state, gamePath: holders.files.state.gamePath }),
      () => void holders.files.checkFiles(),
    );
    holders.home.start();
    return () => {
      stopRecheck();
      holders.home.stop();
    };
  }, [holders]);

  useEffect(() => {
    void holders.session.setGamePath(files.gamePath);
    void holders.client.setGamePath(files.gamePath);
  }, [holders, files.gamePath]);

  useEffect(() => {
    if (!signedIn) void holders.monitor.cancel();
    if (signedIn) holders.rewards.signedIn();
    else {
      holders.rewards.signedOut();
      holders.details.hide();
      holders.reorder.close();
    }
  }, [holders, signedIn]);

  return { holders, files, account, session, client, home, rewards, signedIn, launchCharacter: chosenCharacter };
}

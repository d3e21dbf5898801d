// What the play button, Skip Update and the client row do, given the state holders.
import type { Character } from '../account/AccountApi';
import type { LoginSession, LoginSessionState } from '../account/LoginSession';
import { hasCredentials } from '../account/LoginSession';
import type { GameClientKind } from '../bridge/records';
import type { FolderChoice } from '../gameFiles/folderChoice';
import type { GameFilesController, GameFilesState } from '../gameFiles/GameFilesController';
import type { GameClientChoice } from './GameClientChoice';
import { EXECUTABLE_NOT_FOUND, type ActionBarModel } from './actionBarModel';

export interface PlayContext {
  files: GameFilesController;
  filesState: GameFilesState;
  session: LoginSession;
  sessionState: LoginSessionState;
  client: GameClientChoice;
  model: ActionBarModel;
  choice: FolderChoice;
  launchCharacter: Character | null;
}

export function play({ files, session, sessionState, model, launchCharacter }: PlayContext): void {
  if (model.selfUpdating) return;
  if (sessionState.autoLogin && hasCredentials(sessionState)) void session.launchWithLogin(launchCharacter);
  else void files.launchGame();
}

export function runPlayAction(context: PlayContext): void {
  const { files, session, sessionState, client, model } = context;
  switch (model.button.action) {
    case 'choose-folder':
      context.choice.browseIntoInput();
      break;
    case 'download-executable':
      if (sessionState.error?.includes(EXECUTABLE_NOT_FOUND)) session.clearError();
      void files.downloadZarnExe(model.missingExecutableName).then(client.refresh);
      break;
    case 'reload':
      // A full restart of the page, which also signs the player out.
      window.location.reload();
      break;
    case 'update':
      void files.downloadFiles(model.updateList).then(client.refresh);
      break;
    case 'play':
      play(context);
      break;
    case 'none':
      break;
  }
}

// A new client choice clears the missing-executable error it may have answered.
export function selectClient(context: PlayContext, kind: GameClientKind): void {
  void context.client.selectClient(kind);
  if (context.filesState.error.includes(EXECUTABLE_NOT_FOUND)) context.files.clearError();
  if (context.sessionState.error?.includes(EXECUTABLE_NOT_FOUND)) context.session.clearError();
}

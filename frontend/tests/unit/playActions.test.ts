import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LoginSession } from '../../src/account/LoginSession';
import { GameClientChoice } from '../../src/actionBar/GameClientChoice';
import { actionBarModel } from '../../src/actionBar/actionBarModel';
import { play, runPlayAction, selectClient, type PlayContext } from '../../src/actionBar/playActions';
import type { FolderChoice } from '../../src/gameFiles/folderChoice';
import { GameFilesController } from '../../src/gameFiles/GameFilesController';
import { eventually, MemoryStorage, installStandIn, removeStandIn, type StandIn } from '../support/unitBridge';

const FOLDER = 'C:\\Games\\Zarn';
const CLASSIC = { selected: 'classic', new_executable: 'ZarnClient.exe', classic_executable: 'Zarn.exe', new_installed: false, classic_installed: true };
const MISSING = [{ path: 'Data.wz', size: 10, sha1: 'a'.repeat(40), required: true, optional: false, split_parts: null, verify_mode: null }];

let standIn: StandIn;
let files: GameFilesController;

beforeEach(() => {
  vi.stubGlobal('localStorage', new MemoryStorage());
  for (const level of ['log', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {});
  standIn = installStandIn({
    replies: {
      get_game_path: { value: FOLDER },
      download_manifest: { value: { version: '1', files: MISSING } },
      verify_files: { value: MISSING },
      get_game_client: { value: CLASSIC },
      set_game_client: { value: CLASSIC },
      load_login_credentials: { value: null },
      launch_game: { value: null },
      launch_game_with_login: { value: null },
      reset_download: { value: null },
      download_files: { value: null },
    },
  });
});

afterEach(() => {
  files?.dispose();
  removeStandIn();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

async function context(credentials: boolean): Promise<PlayContext> {
  files = new GameFilesController({ selfUpdate: false, crashUpload: false, integrityCheck: false });
  await files.start();
  const session = new LoginSession();
  await session.setGamePath(FOLDER);
  if (credentials) {
    session.setUsername('alice');
    session.setPassword('pw');
  }
  const client = new GameClientChoice();
  await client.setGamePath(FOLDER);
  standIn.calls.length = 0;
  const model = actionBarModel({
    files: files.state,
    client: client.state.client,
    executableName: client.state.executableName,
    loginLoading: false,
    loginError: session.state.error,
  });
  return { files, filesState: files.state, session, sessionState: session.state, client, model, choice: {} as FolderChoice, launchCharacter: null };
}

const names = () => standIn.calls.map((call) => call.name);

describe('play actions', () => {
  it.each([
    { credentials: false, launch: 'launch_game' },
    { credentials: true, launch: 'launch_game_with_login' },
  ])('Skip Update plays without downloading (login typed: $credentials)', async ({ credentials, launch }) => {
    const offered = await context(credentials);
    expect(offered.model.updateOffered).toBe(true);
    play(offered);
    await eventually(() => expect(names()).toEqual([launch]));
  });

  it('UPDATE downloads the update list, then asks for the client choice again', async () => {
    const offered = await context(false);
    runPlayAction(offered);
    await eventually(() => expect(names()).toEqual(['reset_download', 'download_files', 'get_game_client']));
    expect(files.state.missingFiles).toEqual([]);
  });

  it('a new client choice clears a missing-executable error', async () => {
    const offered = await context(false);
    standIn.setReply('launch_game', { error: 'Game executable not found: C:\\Games\\Zarn\\Zarn.exe' });
    await files.launchGame();
    selectClient({ ...offered, filesState: files.state }, 'new');
    expect(files.state).toMatchObject({ state: 'ready', error: '' });
    expect(standIn.calls.at(-1)).toEqual({ name: 'set_game_client', args: { client: 'new', gamePath: FOLDER } });
  });
});

// Which game client Play starts, new or classic, as the launcher's settings file keeps it.
import { errorText, invoke } from '../bridge/bridge';
import type { GameClientKind, GameClientView } from '../bridge/records';
import { Store } from '../state/store';

export interface GameClientChoiceState {
  client: GameClientView;
  executableName: string;
  error: string | null;
}

const UNKNOWN_CLIENT: GameClientView = {
  selected: 'new',
  new_executable: 'ZarnClient.exe',
  classic_executable: 'Zarn.exe',
  new_installed: false,
  classic_installed: false,
};

export function executableOf(client: GameClientView): string {
  return client.selected === 'classic' ? client.classic_executable : client.new_executable;
}

export class GameClientChoice extends Store<GameClientChoiceState> {
  #gamePath = '';
  // Only the newest request may replace the view.
  #request = 0;

  constructor() {
    super({ client: UNKNOWN_CLIENT, executableName: executableOf(UNKNOWN_CLIENT), error: null });
  }

  #show(client: GameClientView): void {
    this.update({ client, executableName: executableOf(client) });
  }

  readonly setGamePath = async (gamePath: string): Promise<void> => {
    this.#gamePath = gamePath;
    await this.refresh();
  };

  readonly refresh = async (): Promise<void> => {
    const request = ++this.#request;
    try {
      const client = await invoke('get_game_client', { gamePath: this.#gamePath });
      if (request === this.#request) this.#show(client);
    } catch (reason) {
      console.error('Failed to load the game client choice:', reason);
    }
  };

  readonly selectClient = async (kind: GameClientKind): Promise<void> => {
    const request = ++this.#request;
    this.update({ error: null });
    try {
      const client = await invoke('set_game_client', { client: kind, gamePath: this.#gamePath });
      if (request === this.#request) this.#show(client);
    } catch (reason) {
      if (request === this.#request) this.update({ error: errorText(reason) });
    }
  };
}

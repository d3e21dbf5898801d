// Who is signed in to the web service, and the account commands the views call. The token lives
// in memory only: a restarted launcher always starts signed out.
import { errorText, invoke } from '../bridge/bridge';
import type { ActionReply, StatsReply, WebReply } from '../bridge/records';
import { Store } from '../state/store';
import { LOCAL_SETTING, removeSetting } from '../storage/localSettings';

export interface CharacterStats {
  str: number;
  dex: number;
  int: number;
  luk: number;
  hp: number;
  maxhp: number;
  mp: number;
  maxmp: number;
}

export interface Character {
  id: number;
  name: string;
  level: number;
  job: string;
  meso: number;
  stats: CharacterStats;
}

export interface AccountState {
  token: string | null;
  user: WebReply | null;
  characters: Character[];
  isLoading: boolean;
  error: string | null;
}

export interface CharacterInventory {
  character: unknown;
  inventory: unknown;
  equipped: unknown[];
  use: unknown[];
  setup: unknown[];
  etc: unknown[];
  cash: unknown[];
}

// Failures of the user and inventory fetches whose text holds one of these end the session.
const SESSION_ENDING_TEXTS = ['expired', '401'];
export const NOT_AUTHENTICATED = 'Not authenticated';
export const NO_TOKEN_IN_REPLY = 'The sign-in reply carried no token';

const INVENTORY_LISTS = ['equipped', 'use', 'setup', 'etc', 'cash'] as const;

export function isSignedIn(state: AccountState): boolean {
  return state.token !== null && state.user !== null;
}

function charactersOf(user: WebReply | null): Character[] {
  const list = user?.characters;
  return Array.isArray(list) ? (list as Character[]) : [];
}

function listOf(value: unknown): unknown[] {
  return Array.isArray(value) ? value : [];
}

export class AccountApi extends Store<AccountState> {
  // A reply applies only while no newer request of its kind, and no sign-out, came after it.
  #userRun = 0;
  #loginRun = 0;
  // Sign-in and user fetches under way; the account is loading while any runs.
  #signingIn = false;
  #userFetches = 0;

  constructor() {
    super({ token: null, user: null, characters: [], isLoading: false, error: null });
    removeSetting(LOCAL_SETTING.authToken);
  }

  #setUser(user: WebReply | null): void {
    this.update({ user, characters: charactersOf(user) });
  }

  readonly login = async (username: string, password: string): Promise<boolean> => {
    const run = ++this.#loginRun;
    this.#signingIn = true;
    this.update({ isLoading: true, error: null });
    try {
      const reply = await invoke('api_login', { username, password });
      if (run !== this.#loginRun) return false;
      const token = typeof reply.token === 'string' && reply.token !== '' ? reply.token : null;
      if (token === null) {
        this.update({ error: NO_TOKEN_IN_REPLY });
        return false;
      }
      const user = reply.user && typeof reply.user === 'object' ? (reply.user as WebReply) : null;
      this.update({ token });
      this.#setUser(user);
      // A new token always brings a fresh user record.
      await this.#fetchUser(token);
      return true;
    } catch (reason) {
      if (run === this.#loginRun) this.update({ error: errorText(reason) });
      return false;
    } finally {
      if (run === this.#loginRun) {
        this.#signingIn = false;
        this.#settleLoading();
      }
    }
  };

  #settleLoading(): void {
    const isLoading = this.#signingIn || this.#userFetches > 0;
    if (isLoading !== this.state.isLoading) this.update({ isLoading });
  }

  async #fetchUser(token: string): Promise<void> {
    const run = ++this.#userRun;
    this.#userFetches += 1;
    this.#settleLoading();
    try {
      const user = await invoke('api_get_user', { token });
      if (run === this.#userRun && this.state.token === token) this.#setUser(user);
    } catch (reason) {
      console.error('Failed to fetch user data:', reason);
      if (run === this.#userRun && this.state.token === token) this.#signOutOn(reason);
    } finally {
      this.#userFetches -= 1;
      this.#settleLoading();
    }
  }

  readonly refreshCharacters = async (): Promise<void> => {
    const { token } = this.state;
    if (token !== null) await this.#fetchUser(token);
  };

  #signOutOn(reason: unknown): void {
    const text = errorText(reason);
    if (SESSION_ENDING_TEXTS.some((part) => text.includes(part))) this.logout();
  }

  readonly logout = (): void => {
    ++this.#userRun;
    ++this.#loginRun;
    this.#signingIn = false;
    invoke('clear_launch_authorization').catch((reason) => console.warn('Failed to clear launch authorization:', reason));
    this.update({ token: null, user: null, characters: [], isLoading: false });
    removeSetting(LOCAL_SETTING.authToken);
  };

  readonly getCharacterInventory = async (characterId: number): Promise<CharacterInventory | null> => {
    const { token } = this.state;
    if (token === null) return null;
    try {
      const reply = await invoke('api_get_character_inventory', { token, characterId });
      if (this.state.token !== token) return null;
      const inventory = (reply.inventory ?? null) as Record<string, unknown> | null;
      const lists = Object.fromEntries(INVENTORY_LISTS.map((name) => [name, listOf(inventory?.[name])]));
      return { character: reply.character ?? null, inventory, ...lists } as CharacterInventory;
    } catch (reason) {
      console.error('Failed to fetch character inventory:', reason);
      if (this.state.token === token) this.#signOutOn(reason);
      return null;
    }
  };

  readonly disconnectCharacter = async (characterName: string): Promise<ActionReply> => {
    const { token } = this.state;
    if (token === null) return { success: false, message: NOT_AUTHENTICATED };
    try {
      return await invoke('api_disconnect_character', { token, characterName, actionType: 'disconnect' });
    } catch (reason) {
      console.error('Failed to disconnect character:', reason);
      return { success: false, message: errorText(reason) };
    }
  };

  readonly updateCharacterStats = async (
    characterId: number,
    statType: string,
    amount: number,
    paymentType: string,
  ): Promise<StatsReply> => {
    const { token } = this.state;
    if (token === null) return { success: false, message: NOT_AUTHENTICATED, newStat: 0, remaining: 0 };
    try {
      return await invoke('api_update_character_stats', { token, characterId, statType, amount, paymentType });
    } catch (reason) {
      console.error('Failed to update character stats:', reason);
      return { success: false, message: errorText(reason), newStat: 0, remaining: 0 };
    }
  };

  readonly getCharacterFMShop = async (characterId: number): Promise<WebReply | null> => {
    try {
      return await invoke('api_get_character_fm_shop', { characterId });
    } catch (reason) {
      console.error('Failed to fetch FM shop:', reason);
      return null;
    }
  };

  readonly getDailyLoginStatus = (): Promise<WebReply | null> =>
    this.#lookUp('api_get_daily_login_status', 'Failed to fetch daily login status:');

  readonly getVotingStatus = (): Promise<WebReply | null> =>
    this.#lookUp('api_get_voting_status', 'Failed to fetch voting status:');

  async #lookUp(name: 'api_get_daily_login_status' | 'api_get_voting_status', failure: string): Promise<WebReply | null> {
    const { token } = this.state;
    if (token === null) return null;
    try {
      const reply = await invoke(name, { token });
      return this.state.token === token ? reply : null;
    } catch (reason) {
      console.error(failure, reason);
      return null;
    }
  }

  readonly reorderCharacters = async (characterIds: number[]): Promise<ActionReply> => {
    const { token } = this.state;
    if (token === null) return { success: false, message: NOT_AUTHENTICATED };
    try {
      return await invoke('api_reorder_characters', { token, characterIds });
    } catch (reason) {
      console.error('Failed to reorder characters:', reason);
      return { success: false, message: errorText(reason) };
    }
  };
}

// The game login the launcher hands to the game client: user name, password, Auto Login,
// Remember Me and the channel, with the saved login of the game folder.
import { errorText, invoke } from '../bridge/bridge';
import { Store } from '../state/store';
import { LOCAL_SETTING, readSetting, writeSetting, type SettingsStorage } from '../storage/localSettings';
import type { Character } from './AccountApi';

export interface LoginSessionState {
  username: string;
  password: string;
  rememberMe: boolean;
  autoLogin: boolean;
  launchChannel: number;
  savedUsername: string | null;
  isLoading: boolean;
  error: string | null;
}

export const GAME_PATH_NOT_SET = 'Game path not set';
export const MAX_CHANNEL = 10;

export function hasCredentials(state: LoginSessionState): boolean {
  return state.username !== '' && state.password !== '';
}

// A stored channel counts by its leading digits ("3.5" is 3); anything outside 1 to 10 is Auto.
export function parseLaunchChannel(stored: string | null): number {
  const digits = stored?.match(/^\d+/)?.[0];
  const channel = digits === undefined ? 0 : Number(digits);
  return channel >= 1 && channel <= MAX_CHANNEL ? channel : 0;
}

function storedAutoLogin(storage?: SettingsStorage): boolean | null {
  const stored = readSetting(LOCAL_SETTING.autoLogin, storage);
  return stored === null ? null : stored === 'true';
}

export class LoginSession extends Store<LoginSessionState> {
  #gamePath = '';
  // Loading the saved login of one folder must not fill in after the folder changed again.
  #folderRun = 0;

  constructor() {
    super({
      username: '',
      password: '',
      rememberMe: readSetting(LOCAL_SETTING.rememberMe) === 'true',
      autoLogin: storedAutoLogin() ?? true,
      launchChannel: parseLaunchChannel(readSetting(LOCAL_SETTING.launchChannel)),
      savedUsername: null,
      isLoading: false,
      error: null,
    });
    writeSetting(LOCAL_SETTING.rememberMe, String(this.state.rememberMe));
  }

  // The game folder became known or changed.
  readonly setGamePath = async (gamePath: string): Promise<void> => {
    if (gamePath === this.#gamePath) return;
    this.#gamePath = gamePath;
    const run = ++this.#folderRun;
    if (gamePath === '') return;
    this.update({ isLoading: true });
    try {
      const saved = await invoke('load_login_credentials', { gamePath });
      if (run !== this.#folderRun) return;
      if (saved && saved[0] && saved[1]) {
        this.update({ username: saved[0], password: saved[1], savedUsername: saved[0], rememberMe: true });
        writeSetting(LOCAL_SETTING.rememberMe, 'true');
      }
    } catch (reason) {
      console.error('Failed to load saved credentials:', reason);
    } finally {
      if (run === this.#folderRun) {
        const autoLogin = storedAutoLogin();
        this.update({ isLoading: false, ...(autoLogin === null ? {} : { autoLogin }) });
      }
    }
  };

  readonly setUsername = (username: string): void => this.update({ username });
  readonly setPassword = (password: string): void => this.update({ password });

  readonly setAutoLogin = (autoLogin: boolean): void => {
    this.update({ autoLogin });
    writeSetting(LOCAL_SETTING.autoLogin, String(autoLogin));
  };

  readonly setLaunchChannel = (launchChannel: number): void => {
    this.update({ launchChannel });
    writeSetting(LOCAL_SETTING.launchChannel, String(launchChannel));
  };

  readonly setRememberMe = async (rememberMe: boolean): Promise<void> => {
    this.update({ rememberMe });
    writeSetting(LOCAL_SETTING.rememberMe, String(rememberMe));
    const gamePath = this.#gamePath;
    if (gamePath === '') return;
    const { username, password } = this.state;
    if (rememberMe && username !== '' && password !== '') {
      await invoke('save_login_credentials', { gamePath, username, password }).catch((reason) =>
        console.error('Failed to save credentials:', reason),
      );
    } else if (!rememberMe) {
      try {
        await invoke('clear_login_credentials', { gamePath });
        this.update({ savedUsername: null });
      } catch (reason) {
        console.error('Failed to clear credentials:', reason);
      }
    }
  };

  readonly clearSavedLogin = async (): Promise<void> => {
    try {
      await invoke('clear_login_credentials', { gamePath: this.#gamePath });
      this.update({ username: '', password: '', savedUsername: null, rememberMe: false });
      writeSetting(LOCAL_SETTING.rememberMe, 'false');
    } catch (reason) {
      console.error('Failed to clear saved login:', reason);
    }
  };

  readonly clearError = (): void => this.update({ error: null });

  readonly launchWithLogin = async (character: Character | null): Promise<boolean> => {
    const gamePath = this.#gamePath;
    if (gamePath === '') {
      this.update({ error: GAME_PATH_NOT_SET });
      return false;
    }
    this.update({ error: null, isLoading: true });
    const { autoLogin, username, password, rememberMe, launchChannel } = this.state;
    try {
      if (autoLogin && username !== '' && password !== '') {
        await invoke('launch_game_with_login', {
          gamePath,
          username,
          password,
          remember: rememberMe,
          characterId: character?.id ?? null,
          characterName: character?.name ?? null,
          channel: launchChannel > 0 ? launchChannel : null,
        });
      } else {
        await invoke('launch_game', { gamePath });
      }
      return true;
    } catch (reason) {
      this.update({ error: errorText(reason) });
      return false;
    } finally {
      this.update({ isLoading: false });
    }
  };
}

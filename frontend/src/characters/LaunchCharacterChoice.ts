// The character that auto-login enters: the chosen one while it is in the list, else the first.
import type { Character } from '../account/AccountApi';
import { Store } from '../state/store';
import { LOCAL_SETTING, readSetting, writeSetting, type SettingsStorage } from '../storage/localSettings';

export interface LaunchChoiceState {
  chosenId: number | null;
}

export function parseLaunchCharacterId(stored: string | null): number | null {
  if (stored === null || stored.trim() === '') return null;
  const id = Number(stored);
  return Number.isFinite(id) && id > 0 ? id : null;
}

export function launchCharacter(characters: Character[], chosenId: number | null, signedIn: boolean): Character | null {
  if (!signedIn) return null;
  return characters.find((character) => character.id === chosenId) ?? characters[0] ?? null;
}

export class LaunchCharacterChoice extends Store<LaunchChoiceState> {
  readonly #storage: SettingsStorage | undefined;

  constructor(storage?: SettingsStorage) {
    super({ chosenId: parseLaunchCharacterId(readSetting(LOCAL_SETTING.launchCharacterId, storage)) });
    this.#storage = storage;
  }

  readonly choose = (id: number, characters: Character[]): void => {
    if (!characters.some((character) => character.id === id)) return;
    this.update({ chosenId: id });
    writeSetting(LOCAL_SETTING.launchCharacterId, String(id), this.#storage);
  };
}

// The details dialog of one character: its inventory, the open sub-dialog and the one action that
// may run at a time. A reply that comes back after the dialog moved to another character, closed
// or opened another sub-dialog is dropped.
import type { AccountApi, CharacterInventory } from '../account/AccountApi';
import type { WebReply } from '../bridge/records';
import { Store, delay } from '../state/store';
import type { PaymentType, StatType } from './characterFormat';

export type SubDialog = 'none' | 'disconnect' | 'upgrade' | 'shop';

export interface ShopItem {
  itemId: number;
  quantity: number;
  price: number;
  bundles: number;
}

export interface CharacterDetailsState {
  characterId: number | null;
  inventory: CharacterInventory | null;
  inventoryLoading: boolean;
  inventoryError: boolean;
  sub: SubDialog;
  running: boolean;
  succeeded: boolean;
  actionError: string | null;
  actionSuccess: string | null;
  shopItems: ShopItem[] | null;
  shopLoading: boolean;
  statType: StatType;
  paymentType: PaymentType;
  amount: number;
}

export const INVENTORY_FAILED = 'Failed to load inventory';
export const DISCONNECT_FAILED = 'Failed to disconnect character';
export const UPGRADE_FAILED = 'Failed to upgrade stats';
export const SHOP_FAILED = 'Failed to load FM shop';
export const SUCCESS_CLOSE_MS = 2000;

type Operations = Pick<
  AccountApi,
  'getCharacterInventory' | 'disconnectCharacter' | 'updateCharacterStats' | 'getCharacterFMShop' | 'refreshCharacters'
>;

const CLEARED = { sub: 'none', running: false, succeeded: false, actionError: null, actionSuccess: null, shopItems: null, shopLoading: false } as const;

export class CharacterDetails extends Store<CharacterDetailsState> {
  readonly #account: Operations;
  readonly #closeDelayMs: number;
  // Bumped by every change of character or sub-dialog; a reply of an older run is dropped.
  #run = 0;

  constructor(account: Operations, closeDelayMs = SUCCESS_CLOSE_MS) {
    super({
      characterId: null,
      inventory: null,
      inventoryLoading: false,
      inventoryError: false,
      statType: 'maxhp',
      paymentType: 'meso',
      amount: 1,
      ...CLEARED,
    });
    this.#account = account;
    this.#closeDelayMs = closeDelayMs;
  }

  #current(run: number, id: number): boolean {
    return run === this.#run && this.state.characterId === id;
  }

  // Shows the character, or switches the open dialog to it, and loads its inventory.
  readonly show = async (characterId: number): Promise<void> => {
    const run = ++this.#run;
    this.update({ characterId, inventory: null, inventoryLoading: true, inventoryError: false, ...CLEARED });
    try {
      const inventory = await this.#account.getCharacterInventory(characterId);
      if (this.#current(run, characterId)) this.update({ inventory, inventoryLoading: false });
    } catch {
      if (this.#current(run, characterId)) this.update({ inventoryLoading: false, inventoryError: true });
    }
  };

  readonly hide = (): void => {
    ++this.#run;
    this.update({ characterId: null, inventory: null, inventoryLoading: false, inventoryError: false, ...CLEARED, statType: 'maxhp', paymentType: 'meso', amount: 1 });
  };

  readonly openSub = (sub: Exclude<SubDialog, 'none'>): void => {
    const id = this.state.characterId;
    if (id === null) return;
    const run = ++this.#run;
    this.update({ ...CLEARED, sub });
    if (sub === 'shop') void this.#loadShop(run, id);
  };

  readonly closeSub = (): void => {
    if (this.state.sub === 'none') return;
    ++this.#run;
    this.update({ ...CLEARED });
  };

  readonly setStatType = (statType: StatType): void => this.update({ statType });
  readonly setPaymentType = (paymentType: PaymentType): void => this.update({ paymentType });
  readonly setAmount = (amount: number): void => this.update({ amount });

  async #loadShop(run: number, id: number): Promise<void> {
    this.update({ shopLoading: true });
    try {
      const reply = await this.#account.getCharacterFMShop(id);
      if (!this.#current(run, id)) return;
      this.update({ shopLoading: false, shopItems: shopItemsOf(reply) });
    } catch {
      if (this.#current(run, id)) this.update({ shopLoading: false, actionError: SHOP_FAILED });
    }
  }

  // Sent once per click: a second call while one runs, or after a success, does nothing.
  readonly disconnect = (characterName: string): Promise<void> =>
    this.#act('disconnect', DISCONNECT_FAILED, () => this.#account.disconnectCharacter(characterName), false);

  readonly upgrade = (): Promise<void> => {
    const { characterId, statType, amount, paymentType } = this.state;
    return this.#act(
      'upgrade',
      UPGRADE_FAILED,
      () => this.#account.updateCharacterStats(characterId!, statType, amount, paymentType),
      true,
    );
  };

  async #act(
    sub: SubDialog,
    failure: string,
    send: () => Promise<{ success: boolean; message: string }>,
    refreshOnSuccess: boolean,
  ): Promise<void> {
    const id = this.state.characterId;
    if (id === null || this.state.sub !== sub || this.state.running || this.state.succeeded) return;
    const run = this.#run;
    this.update({ running: true, actionError: null, actionSuccess: null });
    try {
      const reply = await send();
      if (!this.#current(run, id)) return;
      if (!reply.success) {
        this.update({ running: false, actionError: reply.message });
        return;
      }
      this.update({ running: false, succeeded: true, actionSuccess: reply.message });
      if (refreshOnSuccess) void this.#account.refreshCharacters();
      await delay(this.#closeDelayMs);
      if (this.#current(run, id)) this.closeSub();
    } catch {
      if (this.#current(run, id)) this.update({ running: false, actionError: failure });
    }
  }
}

function shopItemsOf(reply: WebReply | null): ShopItem[] | null {
  const items = reply?.items;
  return Array.isArray(items) ? (items as ShopItem[]) : null;
}

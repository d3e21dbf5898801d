import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AccountApi, type Character } from '../../src/account/AccountApi';
import { CharacterDetails } from '../../src/characters/CharacterDetails';
import { LaunchCharacterChoice, launchCharacter, parseLaunchCharacterId } from '../../src/characters/LaunchCharacterChoice';
import { REORDER_FAILED, ReorderDraft, moveRow } from '../../src/characters/ReorderDraft';
import {
  clampAmount,
  compactNumber,
  costText,
  itemIconUrl,
  largestAmount,
  portraitUrl,
  upgradeCost,
} from '../../src/characters/characterFormat';
import type { Reply } from '../support/pageHarness';
import { MemoryStorage, installStandIn, removeStandIn, settle, type StandIn } from '../support/unitBridge';

const stats = { str: 4, dex: 4, int: 4, luk: 4, hp: 50, maxhp: 50, mp: 5, maxmp: 5 };
const ALDRIC: Character = { id: 7, name: 'Aldric', level: 72, job: 'Hero', meso: 2_000_000, stats };
const BRISA: Character = { id: 9, name: 'Brisa', level: 35, job: 'Priest', meso: 10, stats };
const CORA: Character = { id: 11, name: 'Cora', level: 10, job: 'Thief', meso: 0, stats };
const USER = { username: 'alice', votePoints: 3, characters: [ALDRIC, BRISA, CORA] };

let storage: MemoryStorage;

beforeEach(() => {
  storage = new MemoryStorage();
  vi.stubGlobal('localStorage', storage);
  for (const level of ['log', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {});
});

afterEach(() => {
  removeStandIn();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

async function signedIn(replies: Record<string, Reply> = {}): Promise<{ standIn: StandIn; account: AccountApi }> {
  const standIn = installStandIn({
    replies: {
      api_login: { value: { token: 'tok-1', user: USER } },
      api_get_user: { value: USER },
      clear_launch_authorization: { value: null },
      ...replies,
    },
  });
  const account = new AccountApi();
  await account.login('alice', 'secret');
  standIn.calls.length = 0;
  return { standIn, account };
}

const callsOf = (standIn: StandIn, name: string) => standIn.calls.filter((call) => call.name === name);

describe('character figures', () => {
  it.each([
    [999, '999'],
    [1_000, '1.0K'],
    [1_500, '1.5K'],
    [3_000_000, '3.0M'],
    [2_500_000_000, '2.5B'],
  ])('compact %d reads %s', (value, text) => expect(compactNumber(value)).toBe(text));

  it.each([
    { maximum: 29_990, largest: 0 },
    { maximum: 27_000, largest: 100 },
    { maximum: 50, largest: 998 },
  ])('a maximum of $maximum allows $largest units', ({ maximum, largest }) => expect(largestAmount(maximum)).toBe(largest));

  it.each([
    { typed: 500, largest: 100, amount: 100 },
    { typed: Number.NaN, largest: 100, amount: 1 },
    { typed: 0, largest: 100, amount: 1 },
    { typed: -4, largest: 100, amount: 1 },
    { typed: 5, largest: 0, amount: 1 },
  ])('an amount of $typed with a largest of $largest becomes $amount', ({ typed, largest, amount }) =>
    expect(clampAmount(typed, largest)).toBe(amount),
  );

  it('one meso unit costs 3.0M and a vote point unit 1 VP', () => {
    expect(costText(upgradeCost(1, 'meso'), 'meso')).toBe('3.0M Meso');
    expect(costText(upgradeCost(4, 'votepoint'), 'votepoint')).toBe('4 VP');
  });

  it('names in picture addresses are encoded, so a name cannot add query keys or path parts', () => {
    expect(portraitUrl('A&b=c d')).toMatch(/\/character\.php\?name=A%26b%3Dc%20d$/);
    expect(itemIconUrl(2000000)).toMatch(/^https:\/\/[^/]+\/api\/[^/]+\/62\/item\/2000000\/icon$/);
  });
});

describe('launch character', () => {
  it.each([
    { stored: '9', id: 9 },
    { stored: '0', id: null },
    { stored: '-3', id: null },
    { stored: 'abc', id: null },
    { stored: 'Infinity', id: null },
    { stored: '', id: null },
    { stored: null, id: null },
  ])('a stored id of $stored reads as $id', ({ stored, id }) => expect(parseLaunchCharacterId(stored)).toBe(id));

  it.each([
    { chosen: 9, signedIn: true, list: USER.characters, name: 'Brisa' },
    { chosen: 42, signedIn: true, list: USER.characters, name: 'Aldric' },
    { chosen: null, signedIn: true, list: USER.characters, name: 'Aldric' },
    { chosen: 9, signedIn: false, list: USER.characters, name: null },
    { chosen: 9, signedIn: true, list: [], name: null },
  ])('chosen $chosen, signed in $signedIn → $name', ({ chosen, signedIn: inside, list, name }) =>
    expect(launchCharacter(list, chosen, inside)?.name ?? null).toBe(name),
  );

  it('is stored only for a character of the list and read back by the next start', () => {
    const choice = new LaunchCharacterChoice(storage);
    choice.choose(42, USER.characters);
    expect(storage.getItem('zarn_launch_character_id')).toBeNull();
    choice.choose(9, USER.characters);
    expect(storage.getItem('zarn_launch_character_id')).toBe('9');
    expect(new LaunchCharacterChoice(storage).state.chosenId).toBe(9);
  });
});

describe('character details', () => {
  const inventory = (itemId: number): Reply => ({ value: { character: {}, inventory: { use: [{ itemId, quantity: 2 }] } } });

  it('drops an inventory reply for a character that is no longer shown', async () => {
    const { standIn, account } = await signedIn({ api_get_character_inventory: { deferred: true } });
    const details = new CharacterDetails(account, 0);
    const first = details.show(ALDRIC.id);
    const second = details.show(BRISA.id);
    standIn.answer('api_get_character_inventory', inventory(111), 'oldest');
    await first;
    expect(details.state).toMatchObject({ characterId: BRISA.id, inventory: null, inventoryLoading: true });
    standIn.answer('api_get_character_inventory', inventory(222), 'newest');
    await second;
    expect(details.state.inventory?.use).toEqual([{ itemId: 222, quantity: 2 }]);
    expect(details.state.inventoryLoading).toBe(false);
  });

  it('drops an inventory reply that comes after the dialog closed', async () => {
    const { standIn, account } = await signedIn({ api_get_character_inventory: { deferred: true } });
    const details = new CharacterDetails(account, 0);
    const shown = details.show(ALDRIC.id);
    details.hide();
    standIn.answer('api_get_character_inventory', inventory(111));
    await shown;
    expect(details.state).toMatchObject({ characterId: null, inventory: null, inventoryLoading: false });
  });

  it.each([
    {
      what: 'disconnect',
      command: 'api_disconnect_character',
      sub: 'disconnect' as const,
      act: (details: CharacterDetails) => details.disconnect('Aldric'),
      args: { token: 'tok-1', characterName: 'Aldric', actionType: 'disconnect' },
    },
    {
      what: 'upgrade',
      command: 'api_update_character_stats',
      sub: 'upgrade' as const,
      act: (details: CharacterDetails) => details.upgrade(),
      args: { token: 'tok-1', characterId: ALDRIC.id, statType: 'maxmp', amount: 5, paymentType: 'votepoint' },
    },
  ])('a $what is sent once however often it is clicked, and closes after its success', async ({ command, sub, act, args }) => {
    const { standIn, account } = await signedIn({ api_get_character_inventory: { value: {} }, [command]: { deferred: true } });
    const details = new CharacterDetails(account, 0);
    await details.show(ALDRIC.id);
    details.openSub(sub);
    details.setStatType('maxmp');
    details.setPaymentType('votepoint');
    details.setAmount(5);
    const clicks = [act(details), act(details)];
    expect(details.state.running).toBe(true);
    expect(callsOf(standIn, command)).toEqual([{ name: command, args }]);
    standIn.answer(command, { value: { success: true, message: 'Done', newStat: 1, remaining: 0 } });
    await Promise.all(clicks);
    await act(details);
    expect(callsOf(standIn, command)).toHaveLength(1);
    expect(details.state).toMatchObject({ sub: 'none', running: false, actionSuccess: null });
    expect(callsOf(standIn, 'api_get_user')).toHaveLength(sub === 'upgrade' ? 1 : 0);
  });

  it('shows a refusal and lets the player try again', async () => {
    const { standIn, account } = await signedIn({
      api_get_character_inventory: { value: {} },
      api_disconnect_character: { value: { success: false, message: 'Character is not online' } },
    });
    const details = new CharacterDetails(account, 0);
    await details.show(ALDRIC.id);
    details.openSub('disconnect');
    await details.disconnect('Aldric');
    expect(details.state).toMatchObject({ sub: 'disconnect', running: false, succeeded: false, actionError: 'Character is not online' });
    await details.disconnect('Aldric');
    expect(callsOf(standIn, 'api_disconnect_character')).toHaveLength(2);
  });

  it('drops an action reply after the player moved to another character', async () => {
    const { standIn, account } = await signedIn({ api_get_character_inventory: { value: {} }, api_disconnect_character: { deferred: true } });
    const details = new CharacterDetails(account, 0);
    await details.show(ALDRIC.id);
    details.openSub('disconnect');
    const click = details.disconnect('Aldric');
    await details.show(BRISA.id);
    standIn.answer('api_disconnect_character', { value: { success: false, message: 'Character is not online' } });
    await click;
    expect(details.state).toMatchObject({ characterId: BRISA.id, sub: 'none', running: false, actionError: null });
  });

  it.each([
    { reply: { value: { items: [{ itemId: 1, quantity: 2, price: 5, bundles: 1 }], characterName: '', characterId: 7 } } as Reply, items: 1 },
    { reply: { value: { items: null, characterName: '', characterId: 7 } } as Reply, items: null },
    { reply: { error: 'Network error: refused' } as Reply, items: null },
  ])('the shop shows what the store reply holds ($items)', async ({ reply, items }) => {
    const { account } = await signedIn({ api_get_character_inventory: { value: {} }, api_get_character_fm_shop: reply });
    const details = new CharacterDetails(account, 0);
    await details.show(ALDRIC.id);
    details.openSub('shop');
    await settle();
    expect(details.state.shopLoading).toBe(false);
    expect(details.state.shopItems?.length ?? null).toBe(items);
  });
});

describe('reorder', () => {
  it.each([
    { from: 0, to: 2, order: ['a', 'b', 'c'].slice(1).concat('a') },
    { from: 2, to: 0, order: ['c', 'a', 'b'] },
    { from: 1, to: 1, order: ['a', 'b', 'c'] },
    { from: 0, to: 5, order: ['a', 'b', 'c'] },
  ])('moving $from to $to gives $order', ({ from, to, order }) => expect(moveRow(['a', 'b', 'c'], from, to)).toEqual(order));

  it.each([
    { reply: { value: { success: false, message: 'Characters must be on one world' } } as Reply, error: 'Characters must be on one world' },
    { reply: { error: 'Network error: refused' } as Reply, error: 'Network error: refused' },
  ])('a refused save puts the old order back and shows "$error"', async ({ reply, error }) => {
    const { standIn, account } = await signedIn({ api_reorder_characters: reply });
    const draft = new ReorderDraft(account, 0);
    draft.open(USER.characters);
    draft.move(0, 1);
    await draft.save();
    expect(callsOf(standIn, 'api_reorder_characters')[0]?.args).toEqual({ token: 'tok-1', characterIds: [9, 7, 11] });
    expect(draft.state).toMatchObject({ open: true, saving: false, saved: false, error });
    expect(draft.state.order.map((character) => character.id)).toEqual([7, 9, 11]);
    expect(callsOf(standIn, 'api_get_user')).toHaveLength(0);
    expect(REORDER_FAILED).toBe('Failed to reorder characters');
  });

  it('a save is sent once, holds the dialog open while it runs and refreshes the list after', async () => {
    const { standIn, account } = await signedIn({ api_reorder_characters: { deferred: true } });
    const draft = new ReorderDraft(account, 0);
    draft.open(USER.characters);
    draft.move(2, 0);
    const saves = [draft.save(), draft.save()];
    draft.close();
    expect(draft.state).toMatchObject({ open: true, saving: true });
    standIn.answer('api_reorder_characters', { value: { success: true, message: 'Character order updated' } });
    await Promise.all(saves);
    expect(callsOf(standIn, 'api_reorder_characters')).toHaveLength(1);
    expect(callsOf(standIn, 'api_get_user')).toHaveLength(1);
    expect(draft.state.open).toBe(false);
  });
});

describe('preview characters', () => {
  it('a preview reorder keeps only a full permutation of the preview characters', async () => {
    const { previewReorder, previewUser } = await import('../../src/preview/previewAccount');
    const order = () => (previewUser().characters as Character[]).map((character) => character.id);
    expect(previewReorder([1, 99])).toBe(false);
    expect(previewReorder([1])).toBe(false);
    expect(order()).toEqual([1, 2]);
    expect(previewReorder([2, 1])).toBe(true);
    expect(order()).toEqual([2, 1]);
    previewReorder([1, 2]);
  });
});

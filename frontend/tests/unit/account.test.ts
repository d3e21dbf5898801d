import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AccountApi, NO_TOKEN_IN_REPLY, isSignedIn } from '../../src/account/AccountApi';
import { GAME_PATH_NOT_SET, LoginSession, parseLaunchChannel } from '../../src/account/LoginSession';
import type { Reply } from '../support/pageHarness';
import { eventually, MemoryStorage, installStandIn, removeStandIn, settle, type StandIn } from '../support/unitBridge';

const USER = { username: 'alice', votePoints: 3, characters: [{ id: 7, name: 'Aldric' }] };
const FRESH_USER = { ...USER, votePoints: 4 };
const FOLDER = 'C:\\Games\\Zarn';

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

const names = (standIn: StandIn) => standIn.calls.map((call) => call.name);

function signInReplies(user: Reply = { value: FRESH_USER }): Record<string, Reply> {
  return {
    api_login: { value: { token: 'tok-1', user: USER } },
    api_get_user: user,
    clear_launch_authorization: { value: null },
  };
}

describe('AccountApi sign-in', () => {
  it('a restarted launcher starts signed out and drops a stored token', () => {
    storage.setItem('zarn_auth_token', 'old');
    const account = new AccountApi();
    expect(isSignedIn(account.state)).toBe(false);
    expect(storage.getItem('zarn_auth_token')).toBeNull();
  });

  it('signs in and fetches the user record at once with the new token', async () => {
    const standIn = installStandIn({ replies: signInReplies() });
    const account = new AccountApi();
    expect(await account.login('alice', 'secret')).toBe(true);
    expect(account.state).toMatchObject({ token: 'tok-1', user: FRESH_USER, isLoading: false, error: null });
    expect(account.state.characters).toEqual(USER.characters);
    expect(standIn.calls).toEqual([
      { name: 'api_login', args: { username: 'alice', password: 'secret' } },
      { name: 'api_get_user', args: { token: 'tok-1' } },
    ]);
  });

  it.each([
    { reply: { error: 'Account banned: cheating' } as Reply, error: 'Account banned: cheating' },
    { reply: { error: 'Login failed (500)' } as Reply, error: 'Login failed (500)' },
    { reply: { value: { user: USER } } as Reply, error: NO_TOKEN_IN_REPLY },
  ])('a failed sign-in answers false with "$error"', async ({ reply, error }) => {
    const standIn = installStandIn({ replies: { ...signInReplies(), api_login: reply } });
    const account = new AccountApi();
    expect(await account.login('alice', 'secret')).toBe(false);
    expect(account.state).toMatchObject({ token: null, isLoading: false, error });
    expect(names(standIn)).toEqual(['api_login']);
  });

  it.each([
    { text: 'Token expired', signedOut: true },
    { text: 'Token expired ', signedOut: true },
    { text: 'Failed to fetch user data (401)', signedOut: true },
    { text: 'Session expired, sign in again', signedOut: true },
    { text: 'Failed to fetch user data (403)', signedOut: false },
    { text: 'Token Expired', signedOut: false },
    { text: 'Failed to read response: connection reset', signedOut: false },
  ])('a user fetch failing with "$text" signs out: $signedOut', async ({ text, signedOut }) => {
    const standIn = installStandIn({ replies: signInReplies({ error: text }) });
    storage.setItem('zarn_auth_token', 'x');
    const account = new AccountApi();
    await account.login('alice', 'secret');
    expect(account.state.token).toBe(signedOut ? null : 'tok-1');
    expect(isSignedIn(account.state)).toBe(!signedOut);
    expect(names(standIn).includes('clear_launch_authorization')).toBe(signedOut);
  });

  it('logout clears the session without waiting for the native side and ignores a late user record', async () => {
    const standIn = installStandIn({ replies: { ...signInReplies(), clear_launch_authorization: { error: 'busy' } } });
    const account = new AccountApi();
    await account.login('alice', 'secret');
    standIn.setReply('api_get_user', { deferred: true });
    const refresh = account.refreshCharacters();
    account.logout();
    expect(account.state).toMatchObject({ token: null, user: null, characters: [] });
    standIn.answer('api_get_user', { value: FRESH_USER });
    await refresh;
    await settle();
    expect(account.state.user).toBeNull();
    expect(vi.mocked(console.warn)).toHaveBeenCalledWith('Failed to clear launch authorization:', 'busy');
  });

  it('every user fetch marks the account loading until the last one answers', async () => {
    const standIn = installStandIn({ replies: signInReplies() });
    const account = new AccountApi();
    await account.login('alice', 'secret');
    expect(account.state.isLoading).toBe(false);
    standIn.setReply('api_get_user', { deferred: true });
    const first = account.refreshCharacters();
    expect(account.state.isLoading).toBe(true);
    const second = account.refreshCharacters();
    standIn.answer('api_get_user', { value: FRESH_USER }, 'newest');
    await second;
    expect(account.state.isLoading).toBe(true);
    standIn.answer('api_get_user', { error: 'Failed to fetch user data (500)' });
    await first;
    expect(account.state.isLoading).toBe(false);
  });

  it('the sign-in stays loading through its user fetch and ends when both have answered', async () => {
    const standIn = installStandIn({ replies: { ...signInReplies(), api_get_user: { deferred: true } } });
    const account = new AccountApi();
    const login = account.login('alice', 'secret');
    await eventually(() => expect(standIn.waiting('api_get_user')).toBe(1));
    expect(account.state.isLoading).toBe(true);
    standIn.answer('api_get_user', { value: FRESH_USER });
    expect(await login).toBe(true);
    expect(account.state.isLoading).toBe(false);
  });

  it('an older user record answering after a newer one is dropped', async () => {
    const standIn = installStandIn({ replies: signInReplies() });
    const account = new AccountApi();
    await account.login('alice', 'secret');
    standIn.setReply('api_get_user', { deferred: true });
    const older = account.refreshCharacters();
    const newer = account.refreshCharacters();
    standIn.answer('api_get_user', { value: { ...USER, votePoints: 99 } }, 'newest');
    await newer;
    standIn.answer('api_get_user', { value: { ...USER, votePoints: 1 } });
    await older;
    expect(account.state.user?.votePoints).toBe(99);
  });

  it('a sign-in as someone else is not overwritten by the earlier account fetch', async () => {
    const standIn = installStandIn({ replies: signInReplies() });
    const account = new AccountApi();
    await account.login('alice', 'secret');
    standIn.setReply('api_get_user', { deferred: true });
    const stale = account.refreshCharacters();
    standIn.setReply('api_login', { value: { token: 'tok-2', user: { username: 'bob' } } });
    const second = account.login('bob', 'pw');
    await eventually(() => expect(standIn.waiting('api_get_user')).toBe(2));
    standIn.answer('api_get_user', { value: { username: 'bob', votePoints: 5 } }, 'newest');
    await second;
    standIn.answer('api_get_user', { value: USER });
    await stale;
    expect(account.state).toMatchObject({ token: 'tok-2', user: { username: 'bob', votePoints: 5 } });
  });
});

describe('AccountApi look-ups and actions', () => {
  it('without a token the write actions answer "Not authenticated" and call nothing', async () => {
    const standIn = installStandIn({ replies: {} });
    const account = new AccountApi();
    expect(await account.disconnectCharacter('Aldric')).toEqual({ success: false, message: 'Not authenticated' });
    expect(await account.updateCharacterStats(7, 'str', 1, 'ap')).toEqual({ success: false, message: 'Not authenticated', newStat: 0, remaining: 0 });
    expect(await account.reorderCharacters([1, 2])).toEqual({ success: false, message: 'Not authenticated' });
    expect(await account.getCharacterInventory(7)).toBeNull();
    expect(await account.getDailyLoginStatus()).toBeNull();
    expect(await account.getVotingStatus()).toBeNull();
    expect(standIn.calls).toEqual([]);
  });

  it('sends the token and arguments, and turns refusals into replies', async () => {
    const standIn = installStandIn({
      replies: {
        ...signInReplies(),
        api_disconnect_character: { error: 'Token expired' },
        api_update_character_stats: { error: 'Not enough AP' },
        api_reorder_characters: { value: { success: true, message: 'Character order updated' } },
        api_get_character_inventory: { value: { character: { id: 7 }, inventory: { equipped: [1], cash: null } } },
        api_get_voting_status: { error: 'Token expired' },
      },
    });
    const account = new AccountApi();
    await account.login('alice', 'secret');
    standIn.calls.length = 0;
    expect(await account.disconnectCharacter('Aldric')).toEqual({ success: false, message: 'Token expired' });
    expect(await account.updateCharacterStats(7, 'str', 2, 'ap')).toEqual({ success: false, message: 'Not enough AP', newStat: 0, remaining: 0 });
    expect(await account.reorderCharacters([7, 8])).toEqual({ success: true, message: 'Character order updated' });
    expect(await account.getCharacterInventory(7)).toEqual({
      character: { id: 7 },
      inventory: { equipped: [1], cash: null },
      equipped: [1],
      use: [],
      setup: [],
      etc: [],
      cash: [],
    });
    expect(await account.getVotingStatus()).toBeNull();
    expect(standIn.calls.map(({ name, args }) => [name, args])).toEqual([
      ['api_disconnect_character', { token: 'tok-1', characterName: 'Aldric', actionType: 'disconnect' }],
      ['api_update_character_stats', { token: 'tok-1', characterId: 7, statType: 'str', amount: 2, paymentType: 'ap' }],
      ['api_reorder_characters', { token: 'tok-1', characterIds: [7, 8] }],
      ['api_get_character_inventory', { token: 'tok-1', characterId: 7 }],
      ['api_get_voting_status', { token: 'tok-1' }],
    ]);
    // Only the account and inventory fetches end the session.
    expect(isSignedIn(account.state)).toBe(true);
  });

  it('an inventory fetch failing with "Token expired" signs out', async () => {
    installStandIn({ replies: { ...signInReplies(), api_get_character_inventory: { error: 'Token expired' } } });
    const account = new AccountApi();
    await account.login('alice', 'secret');
    expect(await account.getCharacterInventory(7)).toBeNull();
    expect(isSignedIn(account.state)).toBe(false);
  });
});

describe('LoginSession', () => {
  it.each<[string | null, number]>([
    [null, 0],
    ['7', 7],
    ['10', 10],
    ['11', 0],
    ['0', 0],
    ['3.5', 3],
    ['abc', 0],
    ['-3', 0],
    ['', 0],
  ])('a stored channel of %s starts at %s', (stored, channel) => {
    expect(parseLaunchChannel(stored)).toBe(channel);
    if (stored !== null) storage.setItem('zarn_launch_channel', stored);
    expect(new LoginSession().state.launchChannel).toBe(channel);
  });

  it.each([
    { stored: {}, rememberMe: false, autoLogin: true },
    { stored: { zarn_remember_me: 'true', zarn_auto_login: 'false' }, rememberMe: true, autoLogin: false },
  ])('starts from the local settings $stored', ({ stored, rememberMe, autoLogin }) => {
    for (const [key, value] of Object.entries(stored)) storage.setItem(key, value);
    const session = new LoginSession();
    expect(session.state).toMatchObject({ rememberMe, autoLogin, username: '', password: '' });
    expect(storage.getItem('zarn_remember_me')).toBe(String(rememberMe));
  });

  it('fills in the saved login of the folder, then re-reads Auto Login', async () => {
    installStandIn({ replies: { load_login_credentials: { value: ['alice', 'pw'] } } });
    const session = new LoginSession();
    storage.setItem('zarn_auto_login', 'false');
    await session.setGamePath(FOLDER);
    expect(session.state).toMatchObject({ username: 'alice', password: 'pw', savedUsername: 'alice', rememberMe: true, autoLogin: false, isLoading: false });
  });

  it('the saved login of a folder left behind does not fill in', async () => {
    const standIn = installStandIn({ replies: { load_login_credentials: { deferred: true } } });
    const session = new LoginSession();
    const first = session.setGamePath('D:\\Old');
    const second = session.setGamePath('E:\\New');
    standIn.answer('load_login_credentials', { value: null }, 'newest');
    await second;
    standIn.answer('load_login_credentials', { value: ['old', 'pw'] });
    await first;
    expect(session.state).toMatchObject({ username: '', savedUsername: null, isLoading: false });
  });

  it('Remember Me on saves the login, off removes the saved one', async () => {
    const standIn = installStandIn({
      replies: { load_login_credentials: { value: ['alice', 'pw'] }, save_login_credentials: { value: null }, clear_login_credentials: { value: null } },
    });
    const session = new LoginSession();
    await session.setGamePath(FOLDER);
    await session.setRememberMe(false);
    expect(session.state).toMatchObject({ rememberMe: false, savedUsername: null });
    expect(storage.getItem('zarn_remember_me')).toBe('false');
    await session.setRememberMe(true);
    expect(standIn.calls.slice(1).map(({ name, args }) => [name, args])).toEqual([
      ['clear_login_credentials', { gamePath: FOLDER }],
      ['save_login_credentials', { gamePath: FOLDER, username: 'alice', password: 'pw' }],
    ]);
  });

  it.each([
    { case: 'no folder', folder: '', autoLogin: true, channel: 0, call: null, error: GAME_PATH_NOT_SET },
    { case: 'Auto Login off', folder: FOLDER, autoLogin: false, channel: 4, call: ['launch_game', { gamePath: FOLDER }], error: null },
    {
      case: 'Auto Login on, channel Auto',
      folder: FOLDER,
      autoLogin: true,
      channel: 0,
      call: ['launch_game_with_login', { gamePath: FOLDER, username: 'alice', password: 'pw', remember: false, characterId: 7, characterName: 'Aldric', channel: null }],
      error: null,
    },
    {
      case: 'Auto Login on, channel 4',
      folder: FOLDER,
      autoLogin: true,
      channel: 4,
      call: ['launch_game_with_login', { gamePath: FOLDER, username: 'alice', password: 'pw', remember: false, characterId: 7, characterName: 'Aldric', channel: 4 }],
      error: null,
    },
  ])('launching with $case', async ({ folder, autoLogin, channel, call, error }) => {
    const standIn = installStandIn({
      replies: { load_login_credentials: { value: null }, launch_game: { value: null }, launch_game_with_login: { value: null } },
    });
    const session = new LoginSession();
    await session.setGamePath(folder);
    session.setUsername('alice');
    session.setPassword('pw');
    session.setAutoLogin(autoLogin);
    session.setLaunchChannel(channel);
    standIn.calls.length = 0;
    const launched = await session.launchWithLogin({ id: 7, name: 'Aldric' } as never);
    expect(launched).toBe(error === null);
    expect(session.state).toMatchObject({ error, isLoading: false });
    expect(standIn.calls.map(({ name, args }) => [name, args])).toEqual(call ? [call] : []);
  });

  it('a refused launch keeps its text as the error', async () => {
    installStandIn({ replies: { load_login_credentials: { value: null }, launch_game: { error: 'Game executable not found: C:\\Zarn\\Zarn.exe' } } });
    const session = new LoginSession();
    await session.setGamePath(FOLDER);
    expect(await session.launchWithLogin(null)).toBe(false);
    expect(session.state.error).toBe('Game executable not found: C:\\Zarn\\Zarn.exe');
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AccountApi } from '../../src/account/AccountApi';
import { DailyRewards } from '../../src/home/DailyRewards';
import { HomeMonitor, playerCountOf } from '../../src/home/HomeMonitor';
import { bonusChips, countdownText, dailyLoginOf, dayView, postAge, questProgress } from '../../src/home/homeFormat';
import type { Reply } from '../support/pageHarness';
import { MemoryStorage, installStandIn, removeStandIn, settle } from '../support/unitBridge';

beforeEach(() => {
  vi.stubGlobal('localStorage', new MemoryStorage());
  for (const level of ['log', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {});
});

afterEach(() => {
  removeStandIn();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('server status and player count', () => {
  it.each([
    { reply: { player_count: 12 }, count: 12 },
    { reply: { playerCount: 5, player_count: 12 }, count: 5 },
    { reply: { playerCount: '5', player_count: 12 }, count: 12 },
    { reply: { playerCount: -1 }, count: null },
    { reply: { playerCount: Number.POSITIVE_INFINITY }, count: null },
    { reply: {}, count: null },
  ])('$reply counts $count', ({ reply, count }) => expect(playerCountOf(reply)).toBe(count));

  it.each([
    { status: { value: true } as Reply, player: { value: { playerCount: 40 } } as Reply, shown: 'online', count: 40 },
    { status: { value: false } as Reply, player: { error: 'Server status endpoint returned 503' } as Reply, shown: 'offline', count: null },
    { status: { error: 'broken' } as Reply, player: { value: null } as Reply, shown: 'offline', count: null },
  ])('a status reply of $status.value shows $shown', async ({ status, player, shown, count }) => {
    const standIn = installStandIn({ replies: { check_server_status: status, get_server_status: player, api_get_announcements: { value: { posts: [] } } } });
    const home = new HomeMonitor();
    expect(home.state.serverStatus).toBe('checking');
    home.start(60_000);
    await settle();
    home.stop();
    expect(home.state).toMatchObject({ serverStatus: shown, playerCount: count });
    expect(standIn.calls.find((call) => call.name === 'api_get_announcements')?.args).toEqual({ limit: 3 });
  });

  it.each([
    { reply: { value: { posts: [{ threadId: 1, title: 't' }] } } as Reply, posts: 1 },
    { reply: { value: { posts: 'none' } } as Reply, posts: 0 },
    { reply: { error: 'Network error: refused' } as Reply, posts: 0 },
  ])('announcements of $reply give $posts posts', async ({ reply, posts }) => {
    installStandIn({ replies: { api_get_announcements: reply } });
    const home = new HomeMonitor();
    await home.loadAnnouncements();
    expect(home.state.announcements).toHaveLength(posts);
  });
});

describe('daily log-in texts', () => {
  const login = dailyLoginOf({ dailyLogin: { timeUntilResetSeconds: 3725, currentCycleDay: 5, claimedDays: [1, 2, 4], canClaimToday: true } });

  it.each([
    { day: 1, classes: ['claimed'], tooltip: 'Day 1 - Claimed' },
    { day: 3, classes: ['missed'], tooltip: 'Day 3 - Missed' },
    { day: 5, classes: ['current', 'claimable'], tooltip: 'Day 5 - Click to claim!' },
    { day: 6, classes: ['future'], tooltip: 'Day 6' },
    { day: 14, classes: ['future'], tooltip: 'Day 14' },
  ])('day $day is $classes', ({ day, classes, tooltip }) => {
    const view = dayView(day, login);
    expect((['claimed', 'current', 'future', 'missed', 'claimable'] as const).filter((key) => view[key])).toEqual(classes);
    expect(view.tooltip).toBe(tooltip);
  });

  it('the current day without a claim left is only today', () => {
    expect(dayView(5, { ...login, canClaimToday: false })).toMatchObject({ claimable: false, tooltip: 'Day 5 - Today' });
  });

  it.each([
    [3725, 'Next claim in 1h 02m'],
    [59, 'Next claim in 0h 00m'],
    [-5, 'Next claim in 0h 00m'],
  ])('a countdown of %d s reads "%s"', (seconds, text) => expect(countdownText(seconds)).toBe(text));

  it('ages of posts', () => {
    const now = Date.parse('2026-03-01T12:00:00Z');
    const ago = (minutes: number) => new Date(now - minutes * 60_000).toISOString();
    expect(postAge(ago(5), now)).toBe('5m ago');
    expect(postAge(ago(90), now)).toBe('1h ago');
    expect(postAge(ago(3 * 24 * 60), now)).toBe('3d ago');
    expect(postAge(ago(45 * 24 * 60), now)).toBe(new Date(now - 45 * 86_400_000).toLocaleDateString(undefined, { dateStyle: 'short' }));
  });

  it.each([
    { status: { weeklyBonus: { hasClaimedThisWeek: true, canClaim: true } }, chips: ['Weekly Claimed'] },
    { status: { weeklyBonus: { canClaim: true } }, chips: ['Weekly Ready'] },
    { status: { sixWeekMilestone: { weeksCompleted: 2, canClaim: true } }, chips: ['Week 2/6', 'Milestone Ready'] },
    { status: { sixWeekMilestone: { weeksCompleted: 6, milestoneClaimed: true } }, chips: ['Week 6/6', 'Milestone Done'] },
  ])('bonus chips $chips', ({ status, chips }) => expect(bonusChips(status).map((chip) => chip.text)).toEqual(chips));

  it('a quest bar with no quests is empty', () => {
    expect(questProgress({ completed: 0, total: 0 }).fraction).toBe(0);
    expect(questProgress({ completed: 2, total: 5 })).toEqual({ completed: 2, total: 5, fraction: 0.4 });
  });
});

describe('daily log-in and votes of the signed-in player', () => {
  const replies: Record<string, Reply> = {
    api_login: { value: { token: 'tok-1', user: { username: 'alice' } } },
    api_get_user: { value: { username: 'alice' } },
    clear_launch_authorization: { value: null },
    api_get_daily_login_status: { deferred: true },
    api_get_voting_status: { value: { todayVotes: 1, maxDailyVP: 3 } },
  };

  it('keeps both answers on sign-in and drops a late one after sign-out', async () => {
    const standIn = installStandIn({ replies });
    const account = new AccountApi();
    await account.login('alice', 'pw');
    const rewards = new DailyRewards(account);
    rewards.signedIn();
    await settle();
    expect(rewards.state.voting).toEqual({ todayVotes: 1, maxDailyVP: 3 });
    rewards.signedOut();
    standIn.answer('api_get_daily_login_status', { value: { dailyLogin: { currentCycleDay: 2 } } });
    await settle();
    expect(rewards.state).toEqual({ dailyLogin: null, voting: null });
  });
});

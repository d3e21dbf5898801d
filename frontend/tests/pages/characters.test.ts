// The character side bar, its dialogs and the home views in headless Chromium, against the
// stand-in native side.
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import {
  SCREENSHOT_DIR,
  openPage,
  recordedCalls,
  tooltipOf,
  waitForCall,
  type Reply,
  usePageBrowser,
} from '../support/pageHarness';

const pages = usePageBrowser();

const SIZES = [
  { width: 1280, height: 720 },
  { width: 1100, height: 700 },
  { width: 980, height: 620 },
];
const MARKUP = '<img src="x" onerror="window.__hit=1"><a href="https://evil.example">Free</a>';
const stats = { str: 120, dex: 30, int: 4, luk: 5, hp: 800, maxhp: 1000, mp: 90, maxmp: 300 };
const CHARACTERS = [
  { id: 7, name: 'Aldric', level: 72, job: 'Hero', meso: 2_000_000, stats: { ...stats, maxhp: 29_990 } },
  { id: 9, name: `Bri${MARKUP}`, level: 35, job: 'Priest', meso: 12_500_000, stats },
  { id: 11, name: 'Cora', level: 10, job: 'Thief', meso: 900, stats },
];
const USER = { username: 'alice', votePoints: 3, glimmerPoint: 0, cashCredit: 0, characterSlots: 6, characters: CHARACTERS };
const DAILY = {
  dailyLogin: { timeUntilResetSeconds: 3725, currentCycleDay: 5, claimedDays: [1, 2, 4], canClaimToday: true },
  weeklyBonus: { hasClaimedThisWeek: false, canClaim: true },
  sixWeekMilestone: { weeksCompleted: 2, canClaim: false, milestoneClaimed: false },
  dailyQuests: { completed: 2, total: 5 },
  weeklyQuests: { completed: 0, total: 0 },
};
const POSTS = [
  { threadId: 31, title: `Patch ${MARKUP}`, excerpt: 'New maps and <script>window.__hit=2</script> fixes', authorName: 'GM Ria', publishedAt: new Date(Date.now() - 90 * 60_000).toISOString() },
  { threadId: '../../../evil', title: 'Odd id', excerpt: '', authorName: 'GM Hollis', publishedAt: new Date(Date.now() - 3 * 86_400_000).toISOString() },
];

function replies(overrides: Record<string, Reply> = {}): Record<string, Reply> {
  return {
    check_directx9: { value: true },
    launcher_self_update_check: { value: { enabled: true, action: 'none', notice: null } },
    get_game_path: { value: 'C:\\Games\\Zarn' },
    upload_pending_crash_reports: { value: { scanned: 0, eligible: 0, uploaded: 0, failed: 0, skipped: 0, invalid: 0, reports: [] } },
    download_manifest: { value: { version: '2.4', files: [] } },
    verify_files: { value: [] },
    get_game_client: { value: { selected: 'new', new_executable: 'ZarnClient.exe', classic_executable: 'Zarn.exe', new_installed: true, classic_installed: false } },
    load_login_credentials: { value: null },
    get_play_verification_status: { value: { state: 'verificationRequired', message: 'Verification required', playEnabled: false } },
    cancel_play_verification: { value: null },
    clear_launch_authorization: { value: null },
    reset_download: { value: null },
    check_server_status: { value: true },
    get_server_status: { value: { player_count: 12 } },
    api_get_announcements: { value: { posts: POSTS } },
    api_login: { value: { token: 'tok-1', user: USER } },
    api_get_user: { value: USER },
    api_get_daily_login_status: { value: DAILY },
    api_get_voting_status: { value: { todayVotes: 1, maxDailyVP: 3 } },
    api_get_character_inventory: {
      value: { character: {}, inventory: { equipped: [{ itemId: 1302000, quantity: 1, id: 1 }], use: [{ itemId: 2000000, quantity: 50 }], setup: [], etc: [], cash: [] } },
    },
    api_get_character_fm_shop: { value: { items: [{ itemId: 4000000, quantity: 3, price: 1_200_000, bundles: 2 }], characterName: '', characterId: 7 } },
    open_url: { value: null },
    ...overrides,
  };
}

async function signIn(overrides: Record<string, Reply> = {}, storage?: Record<string, string>, browser = pages) {
  const opened = await openPage(browser.browser, browser.server, { standIn: { replies: replies(overrides) }, viewport: SIZES[0], storage });
  const { page } = opened;
  await page.getByLabel('Username').fill('alice');
  await page.getByLabel('Password').fill('pw');
  await page.getByRole('button', { name: 'Login' }).click();
  await page.locator('.character-card').first().waitFor();
  return opened;
}

async function shootAll(page: Page, name: string) {
  await page.evaluate(() => document.fonts.ready);
  for (const size of SIZES) {
    await page.setViewportSize(size);
    await page.screenshot({ path: join(SCREENSHOT_DIR, `${name}-${size.width}x${size.height}.png`) });
    const sideways = await page.evaluate(() =>
      [...document.querySelectorAll<HTMLElement>('.sidebar, .character-modal, .character-sub, .reorder-modal')].filter((e) => e.scrollWidth > e.clientWidth + 1).map((e) => e.className),
    );
    expect(sideways).toEqual([]);
  }
  await page.setViewportSize(SIZES[0]!);
}

const hit = (page: Page) => page.evaluate(() => (window as unknown as { __hit?: number }).__hit);

describe('characters', () => {
  it('lists the characters, keeps the chosen launch character and shows service names as text', async () => {
    const { page } = await signIn({}, { zarn_launch_character_id: '42' });
    const cards = page.locator('.character-card');
    expect(await cards.count()).toBe(3);
    expect(await page.locator('.characters-total').textContent()).toBe('3 total');
    // A stored id that is no longer in the list falls back to the first character.
    expect(await page.locator('.character-card.selected-for-launch .character-name').textContent()).toBe('Aldric');
    expect(await cards.nth(1).locator('.character-name').textContent()).toBe(`Bri${MARKUP}`);
    expect(await page.locator('.sidebar--right a, .sidebar--right img[src="x"]').count()).toBe(0);
    const playCora = page.getByRole('button', { name: 'Play Cora' });
    expect(await (await tooltipOf(playCora)).textContent()).toBe('Play Cora');
    await playCora.click();
    expect(await page.locator('.character-card.selected-for-launch .character-name').textContent()).toBe('Cora');
    expect(await page.evaluate(() => localStorage.getItem('zarn_launch_character_id'))).toBe('11');
    expect(await page.getByLabel('Launch Character').inputValue()).toBe('11');
    // Every portrait fails here (no portrait service): the initial stays.
    expect(await page.locator('.character-card .portrait-initial').first().textContent()).toBe('A');
    await shootAll(page, 'characters-list');
    expect(await hit(page)).toBeUndefined();
    await page.close();
  });

  it('opens the details with stats and inventory, switches characters and guards the upgrade', async () => {
    const { page } = await signIn();
    await page.getByRole('button', { name: 'Aldric details' }).click();
    const modal = page.locator('.character-modal');
    await modal.getByRole('tab', { name: /Use/ }).click();
    // Only the Use item comes in a stack.
    const item = modal.locator('.item-cell', { has: page.locator('.item-quantity') });
    expect(await (await tooltipOf(item)).textContent()).toBe('Item #2000000');
    expect(await modal.locator('.item-cell').count()).toBe(1);
    expect(await modal.locator('.item-quantity').textContent()).toBe('50');
    // The icon service cannot be reached here: the dark square stands in.
    await modal.locator('.item-icon-placeholder').waitFor();
    expect(await modal.locator('.stat-bar--hp .stat-bar-text').textContent()).toBe('800 / 29,990');
    expect(await modal.locator('.modal-position').textContent()).toBe('1 / 3');
    await shootAll(page, 'characters-details');
    await modal.getByRole('button', { name: 'Upgrade', exact: true }).click();
    const sub = page.locator('.character-sub');
    await sub.getByText('Maximum stat reached').waitFor();
    expect(await sub.getByText('Insufficient meso').count()).toBe(1);
    expect(await sub.getByRole('button', { name: 'Upgrade' }).isDisabled()).toBe(true);
    await shootAll(page, 'characters-upgrade');
    await sub.getByRole('button', { name: 'Close' }).click();
    await modal.getByRole('button', { name: 'Next character' }).click();
    expect(await modal.locator('#character-modal-title').textContent()).toBe(`Bri${MARKUP}`);
    expect(await page.evaluate(() => document.querySelectorAll('.character-modal a').length)).toBe(0);
    await modal.getByRole('button', { name: 'FM Shop' }).click();
    await sub.getByText('1.2M meso').waitFor();
    expect(await sub.getByText('2 bundles').count()).toBe(1);
    await shootAll(page, 'characters-shop');
    const inventories = (await recordedCalls(page)).filter((call) => call.name === 'api_get_character_inventory');
    expect(inventories.map((call) => call.args.characterId)).toEqual([7, 9]);
    await page.close();
  });

  it('sends a disconnect once and keeps the button disabled until the reply', async () => {
    const { page } = await signIn({ api_disconnect_character: { deferred: true } });
    await page.getByRole('button', { name: 'Cora details' }).click();
    await page.getByRole('button', { name: 'Disconnect', exact: true }).click();
    const sub = page.locator('.character-sub');
    const send = sub.getByRole('button', { name: 'Disconnect' });
    await send.click();
    await sub.getByRole('button', { name: 'Disconnecting...' }).waitFor();
    expect(await sub.getByRole('button', { name: 'Disconnecting...' }).isDisabled()).toBe(true);
    await page.evaluate(() =>
      (globalThis as any).__ZARN_STANDIN__.answer('api_disconnect_character', { value: { success: false, message: 'Cora is not online' } }),
    );
    await sub.getByText('Cora is not online').waitFor();
    const sent = (await recordedCalls(page)).filter((call) => call.name === 'api_disconnect_character');
    expect(sent.map((call) => call.args)).toEqual([{ token: 'tok-1', characterName: 'Cora', actionType: 'disconnect' }]);
    await page.close();
  });

  it('reorders with the arrows; a refused order goes back and shows the refusal', async () => {
    const { page } = await signIn({ api_reorder_characters: { value: { success: false, message: 'Characters are in use' } } });
    await page.getByRole('button', { name: 'Reorder' }).click();
    const dialog = page.locator('.reorder-modal');
    await dialog.getByRole('button', { name: 'Move down' }).first().click();
    const names = () => dialog.locator('.reorder-name').allTextContents();
    expect(await names()).toEqual([`Bri${MARKUP}`, 'Aldric', 'Cora']);
    await shootAll(page, 'characters-reorder');
    await dialog.getByRole('button', { name: 'Save Order' }).click();
    await dialog.getByText('Characters are in use').waitFor();
    expect(await names()).toEqual(['Aldric', `Bri${MARKUP}`, 'Cora']);
    expect((await waitForCall(page, 'api_reorder_characters')).args).toEqual({ token: 'tok-1', characterIds: [9, 7, 11] });
    await page.close();
  });
});

// Each text with a contrast below 4.5:1 against what lies behind it, as the text and the
// backgrounds of its element and its ancestors mix, their opacity included.
function faintTexts(page: Page, css: string): Promise<string[]> {
  return page.locator(css).evaluate((root) => {
    type Colour = [number, number, number, number];
    const parse = (text: string): Colour => {
      const [r = 0, g = 0, b = 0, a = 1] = (text.match(/[\d.]+/g) ?? []).map(Number);
      return [r, g, b, text.startsWith('rgba') ? a : 1];
    };
    const over = (top: Colour, under: Colour, alpha: number): Colour => {
      const a = top[3] * alpha;
      return [0, 1, 2].map((i) => top[i]! * a + under[i]! * (1 - a)).concat(1) as Colour;
    };
    const luminance = (c: Colour) =>
      [0, 1, 2]
        .map((i) => c[i]! / 255)
        .map((v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4))
        .reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i]!, 0);
    const faint: string[] = [];
    for (const element of root.querySelectorAll<HTMLElement>('*')) {
      const text = [...element.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.textContent!.trim()).join('');
      if (text === '' || element.getClientRects().length === 0) continue;
      const chain: HTMLElement[] = [];
      for (let e: HTMLElement | null = element; e; e = e.parentElement) chain.unshift(e);
      let behind: Colour = [0, 0, 0, 1];
      let opacity = 1;
      for (const e of chain) {
        const style = getComputedStyle(e);
        opacity *= Number(style.opacity);
        behind = over(parse(style.backgroundColor), behind, opacity);
      }
      const shown = over(parse(getComputedStyle(element).color), behind, opacity);
      const [light, dark] = [luminance(shown), luminance(behind)].sort((a, b) => b - a);
      const ratio = (light! + 0.05) / (dark! + 0.05);
      if (ratio < 4.5) faint.push(`${text}: ${ratio.toFixed(2)}`);
    }
    return faint;
  });
}

describe('figures in a German page', () => {
  const german = usePageBrowser({ locale: 'de-DE' });

  it("groups the account's and the characters' figures alike, by the page's locale", async () => {
    const user = { ...USER, glimmerPoint: 3400, cashCredit: 15_000 };
    const { page } = await signIn({ api_login: { value: { token: 'tok-1', user } }, api_get_user: { value: user } }, undefined, german);
    expect(await page.locator('.user-stat dd').allTextContents()).toEqual(['3', '3.400', '15.000', '6']);
    await page.getByRole('button', { name: 'Aldric details' }).click();
    const modal = page.locator('.character-modal');
    expect(await modal.locator('.character-sheet-meso span').textContent()).toBe('2.000.000');
    expect(await modal.locator('.stat-bar--hp .stat-bar-text').textContent()).toBe('800 / 29.990');
    await modal.getByRole('button', { name: 'Upgrade', exact: true }).click();
    expect(await page.locator('.character-sub small').first().textContent()).toBe('29.990 / 30.000');
    await page.close();
  });
});

describe('home', () => {
  it('shows status, players, news as text, the daily log-in and votes; links stay on our site', async () => {
    const { page } = await signIn();
    await page.locator('.server-chip.online').waitFor();
    expect(await page.locator('.players-chip').textContent()).toBe('12 online');
    const news = page.locator('.announcements-container');
    expect(await news.locator('.announcements-badge').textContent()).toBe('2 new');
    expect(await news.locator('.announcement-title').first().textContent()).toBe(`Patch ${MARKUP}`);
    expect(await news.locator('a, img, script').count()).toBe(0);
    expect(await news.locator('.announcement-age').allTextContents()).toEqual(['1h ago', '3d ago']);
    await page.locator('.daily-login').waitFor();
    expect(await page.locator('.daily-login-countdown').textContent()).toMatch(/^Next claim in 1h 0[12]m$/);
    expect(await (await tooltipOf(page.locator('.daily-login-day.claimable'))).textContent()).toBe('Day 5 - Click to claim!');
    expect(await (await tooltipOf(page.locator('.daily-login-day.missed'))).textContent()).toBe('Day 3 - Missed');
    expect(await page.locator('.daily-login-day.missed').count()).toBe(1);
    // Disabled days included: a missed day is still read.
    expect(await faintTexts(page, '.daily-login')).toEqual([]);
    expect(await page.locator('.bonus-chip').allTextContents()).toEqual(['Weekly Ready']);
    expect(await page.locator('.center-vote-btn').textContent()).toBe('Vote1/3');
    await shootAll(page, 'home-signed-in');
    await news.locator('.announcement').nth(1).click();
    await page.locator('.center-vote-btn').click();
    await page.locator('.daily-login-day.claimable').click();
    await page.waitForFunction(() => (globalThis as any).__ZARN_STANDIN__.calls.filter((c: { name: string }) => c.name === 'open_url').length === 2);
    const urls = (await recordedCalls(page)).filter((call) => call.name === 'open_url').map((call) => call.args.url);
    expect(urls).toEqual(['https://zarn.example/forum/thread/..%2F..%2F..%2Fevil', 'https://zarn.example/login']);
    await page.waitForFunction(() => (globalThis as any).__ZARN_STANDIN__.calls.filter((c: { name: string }) => c.name === 'api_get_daily_login_status').length === 2);
    expect(await hit(page)).toBeUndefined();
    await page.getByRole('button', { name: 'Logout' }).click();
    await page.getByText('Sign in to view characters').waitFor();
    expect(await page.locator('.daily-login, .center-vote-btn').count()).toBe(0);
    await page.close();
  });

  it('an offline site, a bad count and no news leave only the offline chip', async () => {
    const opened = await openPage(pages.browser, pages.server, {
      standIn: { replies: replies({ check_server_status: { error: 'boom' }, get_server_status: { value: { playerCount: -1 } }, api_get_announcements: { value: {} } }) },
      viewport: SIZES[2],
    });
    await opened.page.locator('.server-chip.offline').waitFor();
    expect(await opened.page.locator('.players-chip, .announcements-container').count()).toBe(0);
    await opened.page.close();
  });
});

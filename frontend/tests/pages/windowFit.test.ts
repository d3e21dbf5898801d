// The main window at its default and its smallest size with the texts a player meets at their
// longest: nothing scrolls, long error texts keep to their own area with the whole text at hand,
// and every control stays in sight and in its region.
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { SCREENSHOT_DIR, openPage, tooltipOf, type Reply, usePageBrowser, waitForCall } from '../support/pageHarness';
import { DAILY_LOGIN, STARTUP_REPLIES } from '../support/startupReplies';

const pages = usePageBrowser();

const DEFAULT_SIZE = { width: 1280, height: 720 };
const SMALLEST_SIZE = { width: 960, height: 540 };
const SIZES = [DEFAULT_SIZE, SMALLEST_SIZE];

const FOLDER = '/home/player/Games/Zarn';
const MIRRORS_DOWN =
  'Zarn download mirrors did not return the game manifest after 2 attempts: primary CDN over IPv4: could not connect: ' +
  'Failed to connect to 127.0.0.1 port 47301 after 0 ms: Couldn\'t connect to server; object-storage fallback over IPv4: ' +
  'could not connect: Failed to connect to 127.0.0.1 port 47302 after 0 ms: Couldn\'t connect to server';
const SIGN_IN_DOWN =
  'Login failed: could not connect: Failed to connect to 127.0.0.1 port 47303 after 0 ms: Couldn\'t connect to server; ' +
  'the web service https://127.0.0.1:47303/api/auth/login did not answer within 30 seconds';
const NO_SUCH_FOLDER = 'Directory does not exist';

const stats = { str: 120, dex: 30, int: 4, luk: 5, hp: 800, maxhp: 1000, mp: 90, maxmp: 300 };
const CHARACTERS = [
  { id: 7, name: 'Aldric', level: 72, job: 'Hero', meso: 2_000_000, stats },
  { id: 9, name: 'Brisingamen', level: 35, job: 'Priest', meso: 12_500_000, stats },
  { id: 11, name: 'Cora', level: 10, job: 'Thief', meso: 900, stats },
];
const USER = { username: 'alice', votePoints: 3, glimmerPoint: 15400, cashCredit: 2500, characterSlots: 6, characters: CHARACTERS };
const POSTS = [1, 2, 3].map((n) => ({
  threadId: n,
  title: `Patch notes for the winter update, part ${n}, with every change to maps and quests`,
  excerpt: 'New maps, new quests, a reworked market and a long list of fixes that players asked for on the forum.',
  authorName: 'GM Ria',
  publishedAt: new Date(Date.now() - n * 90 * 60_000).toISOString(),
}));

function replies(overrides: Record<string, Reply> = {}): Record<string, Reply> {
  return {
    ...STARTUP_REPLIES,
    get_game_path: { value: FOLDER },
    download_manifest: { value: { version: '2.4', files: [] } },
    verify_files: { value: [] },
    get_game_client: { value: { selected: 'classic', new_executable: 'ZarnClient.exe', classic_executable: 'Zarn.exe', new_installed: true, classic_installed: true } },
    get_server_catalog: { value: { serverListVersion: 2, servers: [{ id: 0, kind: 'main', label: 'Main Server', short: 'Main Server', description: 'DDoS protected - Recommended', probe: false }] } },
    get_current_server: { value: 0 },
    get_game_options: { value: { chat_mode: 1, enable_quick_slots: true, enable_viewports: false, width: 1280, height: 720 } },
    check_server_status: { value: true },
    get_server_status: { value: { playerCount: 1234 } },
    api_get_announcements: { value: { posts: POSTS } },
    api_login: { value: { token: 'tok-1', user: USER } },
    api_get_user: { value: USER },
    api_get_daily_login_status: { value: DAILY_LOGIN },
    api_get_voting_status: { value: { todayVotes: 1, maxDailyVP: 3 } },
    ...overrides,
  };
}

async function shoot(page: Page, name: string) {
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: join(SCREENSHOT_DIR, `${name}.png`) });
}

// What does not fit: a control or panel outside the window or its region, two parts of the
// action bar over each other, or a region that scrolls where it should not. At the window's own
// size nothing scrolls; on a smaller window a region may, if it shows its scroll bar and starts
// at its top (or at the folder panel, which nothing works without). A control only scrolled out
// of sight in such a region is still in it.
async function fitFaults(page: Page): Promise<string[]> {
  await page.evaluate(() => document.fonts.ready);
  return page.evaluate(() => {
    const faults: string[] = [];
    const nameOf = (element: Element) => element.getAttribute('aria-label') ?? element.textContent?.trim().slice(0, 40) ?? element.className;
    const scrolls = (element: HTMLElement) =>
      ['auto', 'scroll'].includes(getComputedStyle(element).overflowY) && element.scrollHeight > element.clientHeight + 1;
    const barWidth = (element: HTMLElement) => {
      const style = getComputedStyle(element);
      return element.offsetWidth - element.clientWidth - parseFloat(style.borderLeftWidth) - parseFloat(style.borderRightWidth);
    };
    const fullSize = innerWidth >= 1280 && innerHeight >= 720;
    for (const element of document.querySelectorAll<HTMLElement>('.app *')) {
      if (scrolls(element)) {
        if (fullSize) faults.push(`${element.className} scrolls (${element.scrollHeight} > ${element.clientHeight})`);
        else if (barWidth(element) < 4) faults.push(`${element.className} scrolls with no scroll bar`);
      }
      const folderPanel = element.querySelector('.path-panel')?.getBoundingClientRect();
      const view = element.getBoundingClientRect();
      const showsFolderPanel = folderPanel && folderPanel.top >= view.top && folderPanel.bottom <= view.bottom;
      if (element.scrollTop > 0 && !showsFolderPanel) {
        faults.push(`${element.className} is scrolled by ${element.scrollTop}`);
      }
    }
    const scrollerOf = (element: HTMLElement) => {
      for (let parent = element.parentElement; parent && !parent.classList.contains('app'); parent = parent.parentElement) {
        if (scrolls(parent) && barWidth(parent) >= 4) return parent;
      }
      return null;
    };
    const outside = (box: DOMRect, bounds: { left: number; top: number; right: number; bottom: number }) =>
      box.left < bounds.left - 0.5 || box.top < bounds.top - 0.5 || box.right > bounds.right + 0.5 || box.bottom > bounds.bottom + 0.5;
    const selector = '.app button, .app input, .app select, .app .panel, .status-title, .status-pill, .panel-error';
    for (const element of document.querySelectorAll<HTMLElement>(selector)) {
      const box = element.getBoundingClientRect();
      if (box.width === 0) continue;
      const region = element.parentElement!.closest('.panel, .sidebar, .center-stage, .action-bar, .header')!;
      const scroller = scrollerOf(element);
      // What of the element the player sees: the part inside the region that scrolls it.
      let seen: DOMRect | null = box;
      if (scroller) {
        const view = scroller.getBoundingClientRect();
        const top = Math.max(box.top, view.top);
        const bottom = Math.min(box.bottom, view.bottom);
        seen = bottom > top ? new DOMRect(box.left, top, box.width, bottom - top) : null;
      }
      // A panel inside the scrolled region moves with what it holds.
      const held = scroller && scroller !== region && scroller.contains(region) ? box : seen;
      if (seen && outside(seen, { left: 0, top: 0, right: innerWidth, bottom: innerHeight })) faults.push(`${nameOf(element)} leaves the window`);
      else if (held && outside(held, region.getBoundingClientRect())) faults.push(`${nameOf(element)} leaves its region`);
    }
    const parts = ['.action-status', '.action-folder', '.action-play'].map((selector) => document.querySelector(selector)!.getBoundingClientRect());
    for (let i = 0; i + 1 < parts.length; i++) {
      if (parts[i]!.width > 0 && parts[i + 1]!.width > 0 && parts[i]!.right > parts[i + 1]!.left + 0.5) faults.push(`action bar part ${i} overlaps part ${i + 1}`);
    }
    const path = document.querySelector<HTMLElement>('.status-path');
    if (path && path.getBoundingClientRect().width < 60) faults.push(`the folder text is squeezed to ${path.getBoundingClientRect().width} px`);
    return faults;
  });
}

// The whole of a cut text is still there for the player: as the element's tooltip, inside the
// window.
async function wholeTextAtHand(page: Page, selector: string, text: string) {
  const element = page.locator(selector);
  const tooltip = await tooltipOf(element);
  expect(await tooltip.textContent()).toBe(text);
  const box = (await tooltip.boundingBox())!;
  const size = page.viewportSize()!;
  expect([box.x >= 0, box.y >= 0, box.x + box.width <= size.width, box.y + box.height <= size.height]).toEqual([true, true, true, true]);
  expect(await element.textContent()).toBe(text);
}

async function signIn(page: Page) {
  await page.getByLabel('Username').fill('alice');
  await page.getByLabel('Password').fill('pw');
  await page.getByRole('button', { name: 'Login' }).click();
}

const NARROW_SIZES = [DEFAULT_SIZE, { width: 1024, height: 720 }, SMALLEST_SIZE];

describe('the main window at the sizes it takes', () => {
  it.each(NARROW_SIZES.flatMap((size) => [false, true].flatMap((signedIn) => [false, true].map((error) => ({ ...size, signedIn, error })))))(
    '$width x $height, signed in: $signedIn, with an error: $error',
    async ({ width, height, signedIn, error }) => {
      const overrides: Record<string, Reply> = error ? { get_game_path: { value: null }, set_game_directory: { error: NO_SUCH_FOLDER } } : {};
      const { page } = await openPage(pages.browser, pages.server, { standIn: { replies: replies(overrides) }, viewport: { width, height } });
      if (signedIn) {
        await signIn(page);
        await page.locator('.character-card').first().waitFor();
      }
      if (error) {
        await page.locator('.path-panel input').fill('/home/player/No Such Folder/Zarn');
        await page.getByRole('button', { name: 'Set Path' }).click();
        await page.locator('.path-panel .path-error').waitFor();
      } else {
        await page.locator('.options-panel').waitFor();
        if (signedIn) await page.locator('.daily-login').waitFor();
      }
      await shoot(page, `fit-${width}x${height}-${signedIn ? 'signed-in' : 'signed-out'}${error ? '-error' : ''}`);
      expect(await fitFaults(page)).toEqual([]);
      await page.close();
    },
  );
});

describe('the main window keeps its shape', () => {
  it.each(SIZES)('with the mirrors down, at $width x $height', async (size) => {
    const { page } = await openPage(pages.browser, pages.server, { standIn: { replies: replies({ download_manifest: { error: MIRRORS_DOWN } }) }, viewport: size });
    await page.locator('.status-pill', { hasText: 'Action Required' }).waitFor();
    await wholeTextAtHand(page, '.status-detail', MIRRORS_DOWN);
    await shoot(page, `fit-mirrors-down-${size.width}x${size.height}`);
    expect(await fitFaults(page)).toEqual([]);
    await page.close();
  });

  it.each([DEFAULT_SIZE, { width: 1024, height: 720 }, SMALLEST_SIZE])('after a download broke off with both mirrors down, at $width x $height', async (size) => {
    const missing = [{ path: 'data/Base.wz', size: 393_216, sha1: 'a'.repeat(40), required: true, optional: false, split_parts: null, verify_mode: null }];
    const { page } = await openPage(pages.browser, pages.server, {
      standIn: { replies: replies({ download_manifest: { value: { version: '2.4', files: missing } }, verify_files: { value: missing }, download_files: { deferred: true } }) },
      viewport: size,
    });
    await page.locator('.play-btn', { hasText: 'UPDATE' }).click();
    await page.locator('.download-banner').waitFor();
    // The page asks for the download a moment after the banner shows.
    await waitForCall(page, 'download_files');
    const text = `Failed after 3 attempts: All Zarn download mirrors failed for data/Base.wz: ${MIRRORS_DOWN.slice(MIRRORS_DOWN.indexOf('primary'))}`;
    await page.evaluate((error) => (globalThis as any).__ZARN_STANDIN__.answer('download_files', { error }), text);
    await page.locator('.play-btn', { hasText: 'RETRY' }).waitFor();
    // The cleaned text, cut to the status line, whole in its tooltip.
    await wholeTextAtHand(page, '.status-detail', text.replace('Failed after 3 attempts: ', ''));
    await shoot(page, `fit-download-error-${size.width}x${size.height}`);
    expect(await fitFaults(page)).toEqual([]);
    await page.close();
  });

  it('with a long sign-in error before a folder is set, at the default size', async () => {
    const { page } = await openPage(pages.browser, pages.server, {
      standIn: { replies: replies({ get_game_path: { value: null }, api_login: { error: SIGN_IN_DOWN } }) },
      viewport: DEFAULT_SIZE,
    });
    await signIn(page);
    await page.locator('.login-panel .panel-error').waitFor();
    await wholeTextAtHand(page, '.login-panel .panel-error', SIGN_IN_DOWN);
    await shoot(page, 'fit-sign-in-error-1280x720');
    expect(await fitFaults(page)).toEqual([]);
    await page.close();
  });

  it('shows a folder that cannot be used beside the input it was typed in', async () => {
    const { page } = await openPage(pages.browser, pages.server, {
      standIn: { replies: replies({ get_game_path: { value: null }, set_game_directory: { error: NO_SUCH_FOLDER } }) },
      viewport: DEFAULT_SIZE,
    });
    const input = page.locator('.path-panel input');
    await input.fill('/home/player/No Such Folder/Zarn');
    await page.getByRole('button', { name: 'Set Path' }).click();
    await page.locator('.path-panel .path-error').waitFor();
    await wholeTextAtHand(page, '.path-panel .path-error', NO_SUCH_FOLDER);
    expect(await page.locator('.path-panel .path-error').getAttribute('role')).toBe('alert');
    expect(await input.getAttribute('aria-describedby')).toBe('install-path-error');
    expect(await input.getAttribute('aria-invalid')).toBe('true');
    // The status line still asks for the folder.
    expect(await page.locator('.status-title').textContent()).toBe('Set Install Path');
    await shoot(page, 'fit-folder-error-1280x720');
    expect(await fitFaults(page)).toEqual([]);
    // A folder that works clears it.
    await page.evaluate(() => (globalThis as any).__ZARN_STANDIN__.setReply('set_game_directory', { value: '/home/player/Games/Zarn' }));
    await input.fill('/home/player/Games');
    await page.getByRole('button', { name: 'Set Path' }).click();
    await page.locator('.status-path').waitFor();
    expect(await page.locator('.path-error').count()).toBe(0);
    await page.close();
  });

  it('signed in with characters, news, daily log-in and votes, at the default size', async () => {
    const { page } = await openPage(pages.browser, pages.server, { standIn: { replies: replies() }, viewport: DEFAULT_SIZE });
    await signIn(page);
    await page.locator('.character-card').first().waitFor();
    await page.locator('.daily-login').waitFor();
    await shoot(page, 'fit-signed-in-1280x720');
    expect(await fitFaults(page)).toEqual([]);
    await page.close();
  });
});

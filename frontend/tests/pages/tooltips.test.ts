// The page's own tooltips at the window's edges, at the default and the smallest window size:
// each shows its whole text inside the window, on hover and on keyboard focus, goes when it
// should, and none covers the open server menu's header.
import { describe, expect, it } from 'vitest';
import type { Locator, Page } from 'playwright-core';
import { openPage, tooltipOf, type Reply, usePageBrowser } from '../support/pageHarness';
import { STARTUP_REPLIES } from '../support/startupReplies';

const pages = usePageBrowser();

const SIZES = [
  { width: 1280, height: 720 },
  { width: 960, height: 540 },
];

const FOLDER = '/home/player/Games/Zarn';
const MIRRORS_DOWN =
  'Zarn download mirrors did not return the game manifest after 2 attempts: primary CDN over IPv4: could not connect: ' +
  'Failed to connect to 127.0.0.1 port 47301 after 0 ms: Couldn\'t connect to server; object-storage fallback over IPv4: ' +
  'could not connect: Failed to connect to 127.0.0.1 port 47302 after 0 ms: Couldn\'t connect to server';
const stats = { str: 120, dex: 30, int: 4, luk: 5, hp: 800, maxhp: 1000, mp: 90, maxmp: 300 };
const CHARACTERS = [
  { id: 7, name: 'Aldric', level: 72, job: 'Hero', meso: 2_000_000, stats },
  { id: 11, name: 'Cora', level: 10, job: 'Thief', meso: 900, stats },
];
const USER = { username: 'alice', votePoints: 3, glimmerPoint: 0, cashCredit: 0, characterSlots: 6, characters: CHARACTERS };
const CATALOG = {
  serverListVersion: 2,
  servers: [
    { id: 0, kind: 'main', label: 'Main Server', short: 'Main', description: 'DDoS protected - Recommended', probe: false },
    { id: 12, kind: 'proxy', label: 'Proxy Frankfurt', short: 'Frankfurt', description: 'Routed through Frankfurt', probe: true },
  ],
};

function replies(): Record<string, Reply> {
  return {
    ...STARTUP_REPLIES,
    get_game_path: { value: FOLDER },
    // The whole error waits in the status line's tooltip, at the window's bottom edge.
    download_manifest: { error: MIRRORS_DOWN },
    get_game_client: { value: { selected: 'classic', new_executable: 'ZarnClient.exe', classic_executable: 'Zarn.exe', new_installed: true, classic_installed: true } },
    get_server_catalog: { value: CATALOG },
    get_current_server: { value: 12 },
    ping_server: { value: 40 },
    check_server_status: { value: true },
    get_server_status: { value: { playerCount: 12 } },
    api_login: { value: { token: 'tok-1', user: USER } },
    api_get_user: { value: USER },
  };
}

async function signedIn(size: { width: number; height: number }): Promise<Page> {
  // Auto Login off: the channel can then not be picked, and says so.
  const { page } = await openPage(pages.browser, pages.server, { standIn: { replies: replies() }, viewport: size, storage: { zarn_auto_login: 'false' } });
  await page.getByLabel('Username').fill('alice');
  await page.getByLabel('Password').fill('pw');
  await page.getByRole('button', { name: 'Login' }).click();
  await page.locator('.character-card').first().waitFor();
  await page.locator('.status-pill', { hasText: 'Action Required' }).waitFor();
  await page.locator('.server-trigger .signal-bars[aria-label="Signal: Excellent"]').waitFor();
  await page.evaluate(() => document.fonts.ready);
  return page;
}

type Box = { x: number; y: number; width: number; height: number };

async function boxOf(element: Locator): Promise<Box> {
  const box = await element.boundingBox();
  if (!box) throw new Error('the element is not shown');
  return box;
}

function outside(box: Box, size: { width: number; height: number }): boolean {
  return box.x < 0 || box.y < 0 || box.x + box.width > size.width || box.y + box.height > size.height;
}

function overlap(a: Box, b: Box): boolean {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// A spot of the title bar with no tooltip of its own, for the pointer to rest on.
async function restPointer(page: Page) {
  const brand = await boxOf(page.locator('.brand'));
  await page.mouse.move(brand.x + 4, brand.y + 4);
}

// Triggers near each edge of the window, two of them disabled.
const EDGE_TRIGGERS = [
  { where: 'top right corner', selector: '.header-actions .close', text: 'Close' },
  { where: 'top edge', selector: '.server-trigger .server-short', text: 'Routed through Frankfurt' },
  { where: 'left edge, disabled', selector: '#login-channel', text: 'Turn on Auto Login to pick a channel' },
  { where: 'right edge', selector: 'button[aria-label="Cora details"]', text: 'Cora details' },
  { where: 'right edge, disabled', selector: '.selected-for-launch .character-launch', text: 'Selected for launch' },
  { where: 'bottom left corner', selector: '.status-detail', text: MIRRORS_DOWN },
  { where: 'bottom edge', selector: '.status-path', text: FOLDER },
];

describe.each(SIZES)('tooltips at $width x $height', (size) => {
  it('show their whole text inside the window on hover, one at a time, and go when the pointer leaves or on Escape', async () => {
    const page = await signedIn(size);
    const shown: string[] = [];
    for (const { where, selector, text } of EDGE_TRIGGERS) {
      const tooltip = await tooltipOf(page.locator(selector));
      expect(await tooltip.textContent(), where).toBe(text);
      const box = await boxOf(tooltip);
      if (outside(box, size)) shown.push(`${where}: ${JSON.stringify(box)}`);
      expect(await page.getByRole('tooltip').count(), where).toBe(1);
    }
    expect(shown).toEqual([]);

    await restPointer(page);
    expect(await page.getByRole('tooltip').count()).toBe(0);
    expect(await page.locator('.status-detail').getAttribute('aria-describedby')).toBeNull();

    await tooltipOf(page.locator('.status-path'));
    await page.keyboard.press('Escape');
    expect(await page.getByRole('tooltip').count()).toBe(0);
    await page.close();
  });

  it('show on keyboard focus and go on blur and on Escape', async () => {
    const page = await signedIn(size);
    await restPointer(page);
    for (const selector of ['.header-actions .close', 'button[aria-label="Cora details"]', '#login-client']) {
      const trigger = page.locator(selector);
      // Into the control from the one before it, the way the keyboard gets there.
      await trigger.focus();
      await page.keyboard.press('Shift+Tab');
      await page.keyboard.press('Tab');
      const tooltip = page.getByRole('tooltip');
      await tooltip.waitFor();
      expect(await trigger.getAttribute('aria-describedby')).toBe(await tooltip.getAttribute('id'));
      expect(outside(await boxOf(tooltip), size), selector).toBe(false);
      await page.keyboard.press('Escape');
      expect(await tooltip.count(), selector).toBe(0);
    }
    expect(await page.locator('#login-client').evaluate((select) => document.activeElement === select)).toBe(true);
    expect(await tooltipOf(page.locator('#login-client')).then((tooltip) => tooltip.textContent())).toBe('Play starts Zarn.exe');
    await page.keyboard.press('Tab');
    expect(await page.getByRole('tooltip').count()).toBe(0);
    await page.close();
  });

  it('keep off the open server menu\'s header', async () => {
    const page = await signedIn(size);
    const trigger = page.locator('.server-trigger');
    // The bars inside the closed trigger show their own tooltip, not the trigger's; pressing them
    // opens the menu under where that tooltip was, and it goes.
    expect(await (await tooltipOf(trigger.locator('.signal-bars'))).textContent()).toBe('Excellent');
    await trigger.locator('.signal-bars').click();
    const head = page.locator('.server-menu-head');
    await head.waitFor();
    expect(await page.getByRole('tooltip').count()).toBe(0);
    await restPointer(page);
    const headBox = await boxOf(head);
    const faults: string[] = [];
    for (const bars of [trigger.locator('.signal-bars'), page.getByRole('option', { name: /Proxy Frankfurt/ }).locator('.signal-bars')]) {
      const tooltip = await tooltipOf(bars);
      expect(await tooltip.textContent()).toBe('Excellent');
      const box = await boxOf(tooltip);
      if (overlap(box, headBox)) faults.push(`covers the header: ${JSON.stringify(box)} over ${JSON.stringify(headBox)}`);
      if (outside(box, size)) faults.push(`leaves the window: ${JSON.stringify(box)}`);
    }
    expect(faults).toEqual([]);
    // The open trigger has no tooltip of its own.
    await trigger.locator('.server-short').hover();
    expect(await page.getByRole('tooltip').count()).toBe(0);
    await page.close();
  });
});

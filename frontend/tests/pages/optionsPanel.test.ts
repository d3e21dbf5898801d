// The main window's Options panel and server selector in headless Chromium, against the
// stand-in native side.
import { mkdirSync } from 'node:fs';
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

const GAME = 'C:\\Games\\Zarn';
const OPTIONS = { chat_mode: 1, enable_quick_slots: true, enable_viewports: false, width: 1920, height: 1080 };
const CATALOG = {
  serverListVersion: 7,
  servers: [
    { id: 0, kind: 'main', label: 'Main Server', short: 'Main', description: 'DDoS protected - Recommended', probe: false },
    { id: 12, kind: 'proxy', label: 'Proxy Frankfurt', short: 'Frankfurt', description: 'Routed through Frankfurt', probe: true },
    { id: 23, kind: 'secondary', label: 'Secondary Server', short: 'Secondary', description: 'Direct connection', probe: true },
    { id: 30, kind: 'proxy', label: 'Proxy Tokyo', short: 'Tokyo', description: 'Routed through Tokyo', probe: true },
  ],
};
const client = (selected: 'new' | 'classic') => ({
  value: { selected, new_executable: 'ZarnClient.exe', classic_executable: 'Zarn.exe', new_installed: selected === 'new', classic_installed: selected === 'classic' },
});

function replies(changes: Record<string, Reply> = {}): Record<string, Reply> {
  return {
    check_directx9: { value: true },
    // The panel shows once the game files are checked and ready.
    launcher_self_update_check: { value: { enabled: true, action: 'none', notice: null } },
    get_game_path: { value: GAME },
    upload_pending_crash_reports: { value: { scanned: 0, eligible: 0, uploaded: 0, failed: 0, skipped: 0, invalid: 0, reports: [] } },
    download_manifest: { value: { version: '2.4', files: [] } },
    verify_files: { value: [] },
    load_login_credentials: { value: null },
    get_play_verification_status: { value: { state: 'verificationRequired', message: 'Verification required', playEnabled: false } },
    cancel_play_verification: { value: null },
    clear_launch_authorization: { value: null },
    get_game_client: client('classic'),
    get_game_options: { value: OPTIONS },
    set_game_options: { value: null },
    get_server_catalog: { value: CATALOG },
    get_current_server: { value: 12 },
    set_server_selection: { value: null },
    ping_server: { byArg: 'server', cases: { '12': { value: 250 }, '23': { value: 600 }, '30': { value: null } } },
    ...changes,
  };
}

async function open(changes: Record<string, Reply> = {}, extra: { viewport?: { width: number; height: number }; storage?: Record<string, string> } = {}) {
  const opened = await openPage(pages.browser, pages.server, { standIn: { replies: replies(changes) }, ...extra });
  await opened.page.locator('.options-panel').waitFor();
  await waitForCall(opened.page, 'get_game_options');
  return opened;
}

const panel = (page: Page) => page.locator('.options-panel');
const button = (page: Page, name: string | RegExp) => panel(page).getByRole('button', { name, exact: typeof name === 'string' });
const pressed = (page: Page) =>
  panel(page)
    .locator('.option-btn.active')
    .evaluateAll((buttons) => buttons.map((b) => b.textContent));
const callsOf = async (page: Page, name: string) => (await recordedCalls(page)).filter((call) => call.name === name);
const storage = (page: Page, key: string) => page.evaluate((k) => localStorage.getItem(k), key);

describe('options panel', () => {
  it('shows the loaded options and keeps the size in the local settings', async () => {
    const { page, pageErrors } = await open();
    await page.waitForFunction(() => document.querySelector('.options-panel .option-btn.active') !== null);
    expect(await panel(page).locator('.panel-title').textContent()).toBe('Options');
    expect(await panel(page).locator('.option-label').allTextContents()).toEqual(['Chat', 'Resolution', 'Features']);
    expect(await pressed(page)).toEqual(['Modern Chat', '1080p', 'Quickslots ON']);
    expect(await panel(page).locator('.option-controls').nth(1).locator('button').allTextContents()).toEqual([
      '720p',
      '1080p',
      '1440p',
      '4K',
      'More',
      'Fullscreen',
    ]);
    expect([await storage(page, 'zarn_resolution_width'), await storage(page, 'zarn_resolution_height')]).toEqual(['1920', '1080']);
    // Signed out: no antivirus row.
    expect(await panel(page).getByText('Add Defender Exclusion').count()).toBe(0);
    expect(pageErrors).toEqual([]);
    await page.close();
  });

  it('without a readable config uses the stored size, and every change saves the whole set', async () => {
    const { page } = await open(
      { get_game_options: { error: 'Failed to read config file: denied' } },
      { storage: { zarn_resolution_width: '2560', zarn_resolution_height: '1080' } },
    );
    await page.waitForFunction(() => document.querySelector('.options-panel .option-btn.active') !== null);
    expect(await pressed(page)).toEqual(['Classic Chat', '2560x1080', 'Quickslots ON']);
    await button(page, 'Modern Chat').click();
    await waitForCall(page, 'set_game_options');
    expect((await callsOf(page, 'set_game_options'))[0].args).toEqual({
      gamePath: GAME,
      options: { chat_mode: 1, enable_quick_slots: true, enable_viewports: false, width: 2560, height: 1080 },
    });
    await page.waitForFunction(() => document.querySelector('.options-panel .option-btn.active')?.textContent === 'Modern Chat');
    await page.close();
  });

  it('a quick change starts from what the file holds now, as the settings window left it', async () => {
    const { page } = await open({}, { storage: { zarn_fullscreen: 'false' } });
    expect(await pressed(page)).toEqual(['Modern Chat', '1080p', 'Quickslots ON']);
    // The settings window saves another size and fullscreen; the main window then gets the focus back.
    await page.evaluate(() => {
      (globalThis as any).__ZARN_STANDIN__.setReply('get_game_options', {
        value: { chat_mode: 1, enable_quick_slots: true, enable_viewports: false, width: 2560, height: 1440 },
      });
      localStorage.setItem('zarn_fullscreen', 'true');
      window.dispatchEvent(new Event('focus'));
    });
    await page.waitForFunction(() => [...document.querySelectorAll('.options-panel .option-btn.active')].some((b) => b.textContent === 'Fullscreen'));
    // Another write in between, without any focus change: the quick write still carries it.
    await page.evaluate(() =>
      (globalThis as any).__ZARN_STANDIN__.setReply('get_game_options', {
        value: { chat_mode: 1, enable_quick_slots: false, enable_viewports: false, width: 1920, height: 1200 },
      }),
    );
    await button(page, 'Classic Chat').click();
    await waitForCall(page, 'set_game_options');
    expect((await callsOf(page, 'set_game_options'))[0].args.options).toEqual({
      chat_mode: 0, enable_quick_slots: false, enable_viewports: false, width: 1920, height: 1200,
    });
    expect([await storage(page, 'zarn_resolution_width'), await storage(page, 'zarn_resolution_height')]).toEqual(['1920', '1200']);
    await page.close();
  });

  // The check of a new folder writes its default config.ini, with the classic chat.
  it('after Set Path shows the options the check wrote, not those read before it', async () => {
    const { page } = await openPage(pages.browser, pages.server, {
      standIn: {
        replies: replies({
          get_game_path: { value: null },
          set_game_directory: { value: 'D:\\Games\\Zarn' },
          verify_files: { deferred: true },
          // What the folder holds before its check: no config.ini yet.
          get_game_options: { value: OPTIONS },
        }),
      },
    });
    await page.locator('.path-panel input').fill('D:\\Games');
    await page.getByRole('button', { name: 'Set Path' }).click();
    await waitForCall(page, 'verify_files');
    await page.evaluate(() => {
      const standIn = (globalThis as any).__ZARN_STANDIN__;
      standIn.setReply('get_game_options', { value: { chat_mode: 0, enable_quick_slots: false, enable_viewports: true, width: 1280, height: 720 } });
      standIn.answer('verify_files', { value: [] });
    });
    await page.waitForFunction(() => document.querySelector('.options-panel .option-btn.active')?.textContent === 'Classic Chat');
    expect(await pressed(page)).toEqual(['Classic Chat', '720p', 'Viewports ON']);
    await page.close();
  });

  it('signed in with no game folder, the exclusion says why it is off and asks nothing', async () => {
    const user = { username: 'alice', votePoints: 0, glimmerPoint: 0, cashCredit: 0, characterSlots: 3, characters: [] };
    const { page } = await openPage(pages.browser, pages.server, {
      standIn: {
        replies: replies({
          get_game_path: { value: null },
          api_login: { value: { token: 'tok-1', user } },
          api_get_user: { value: user },
          add_antivirus_exclusion: { value: 'Exclusion added successfully.' },
        }),
      },
    });
    await page.getByLabel('Username').fill('alice');
    await page.getByLabel('Password').fill('pw');
    await page.getByRole('button', { name: 'Login' }).click();
    const exclusion = button(page, 'Add Defender Exclusion');
    await exclusion.waitFor();
    expect(await exclusion.isDisabled()).toBe(true);
    expect(await (await tooltipOf(exclusion)).textContent()).toBe('The exclusion can be added once the game folder is set');
    await exclusion.click({ force: true });
    expect(await callsOf(page, 'add_antivirus_exclusion')).toEqual([]);
    expect(await panel(page).locator('.option-note').count()).toBe(0);
    await page.close();
  });

  it('a refused save shows its text and loads the options again', async () => {
    const { page } = await open({ set_game_options: { error: 'Failed to write config file: disk full' } });
    await button(page, /^Viewports/).click();
    await panel(page).getByRole('alert').waitFor();
    expect(await panel(page).getByRole('alert').textContent()).toBe('Failed to write config file: disk full');
    // Read at start, before the write, and again after its refusal.
    await page.waitForFunction(
      () => (globalThis as any).__ZARN_STANDIN__.calls.filter((c: { name: string }) => c.name === 'get_game_options').length === 3,
    );
    expect(await pressed(page)).toEqual(['Modern Chat', '1080p', 'Quickslots ON']);
    await page.close();
  });

  it('fullscreen on saves the device size and viewports off in one save; a preset turns it off', async () => {
    const { page } = await open({ get_game_options: { value: { ...OPTIONS, enable_viewports: true } } });
    await page.waitForFunction(() => document.querySelector('.options-panel .option-btn.active') !== null);
    const device = await page.evaluate(() => ({
      width: Math.round(screen.width * devicePixelRatio),
      height: Math.round(screen.height * devicePixelRatio),
    }));
    await button(page, 'Fullscreen').click();
    await waitForCall(page, 'set_game_options');
    expect((await callsOf(page, 'set_game_options')).map((call) => call.args.options)).toEqual([
      { ...OPTIONS, enable_viewports: false, ...device },
    ]);
    expect(await storage(page, 'zarn_fullscreen')).toBe('true');
    await page.waitForFunction(() => document.querySelector('.options-panel .toggle-state')?.textContent === 'OFF');
    expect(await pressed(page)).toEqual(['Modern Chat', 'Fullscreen', 'Quickslots ON']);

    await button(page, '720p').click();
    await page.waitForFunction(() => (globalThis as any).__ZARN_STANDIN__.calls.filter((c: { name: string }) => c.name === 'set_game_options').length === 2);
    expect(await storage(page, 'zarn_fullscreen')).toBe('false');
    expect((await callsOf(page, 'set_game_options'))[1].args.options).toMatchObject({ width: 1280, height: 720 });
    await page.waitForFunction(() => [...document.querySelectorAll('.options-panel .option-btn.active')].some((b) => b.textContent === '720p'));
    await page.close();
  });

  it('the picker sets a size no preset has, shown on the fifth button', async () => {
    const { page } = await open();
    await button(page, 'More').click();
    const dialog = page.getByRole('dialog', { name: 'Select Resolution' });
    await dialog.waitFor();
    expect(await dialog.locator('h3').allTextContents()).toEqual(['Standard', 'Full HD', '2K / QHD', '4K / UHD', 'Ultrawide 21:9', 'Super Ultrawide 32:9']);
    expect(await dialog.locator('.option-btn.active').allTextContents()).toEqual(['1920 x 1080 (FHD)']);
    mkdirSync(SCREENSHOT_DIR, { recursive: true });
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: join(SCREENSHOT_DIR, 'options-resolution-picker.png') });
    await dialog.getByRole('button', { name: '2560 x 1080 (UW-FHD)' }).click();
    expect(await dialog.count()).toBe(0);
    await page.waitForFunction(() => [...document.querySelectorAll('.options-panel .option-btn.active')].some((b) => b.textContent === '2560x1080'));
    expect([await storage(page, 'zarn_resolution_width'), await storage(page, 'zarn_resolution_height')]).toEqual(['2560', '1080']);
    // The backdrop closes the picker without a choice.
    await button(page, '2560x1080').click();
    await dialog.waitFor();
    await page.mouse.click(5, 60);
    expect(await dialog.count()).toBe(0);
    expect((await callsOf(page, 'set_game_options')).length).toBe(1);
    await page.close();
  });
});

const selector = (page: Page) => page.locator('.header .server-selector');

describe('server selector', () => {
  it('shows the current proxy with its bars and lists servers with their latencies', async () => {
    const { page, pageErrors } = await open();
    await selector(page).locator('.server-trigger .signal-bars[aria-label="Signal: Excellent"]').waitFor();
    expect(await (await tooltipOf(selector(page).locator('.server-trigger .signal-bars'))).textContent()).toBe('Excellent');
    expect(await selector(page).locator('.server-short').textContent()).toBe('Frankfurt');
    expect(await (await tooltipOf(selector(page).locator('.server-short'))).textContent()).toBe('Routed through Frankfurt');
    expect(await selector(page).locator('.server-warning').textContent()).toBe('May be unstable. Use Main Server when possible.');
    await selector(page).locator('.server-trigger').click();
    const menu = selector(page).locator('.server-menu');
    await menu.waitFor();
    const entries = await menu.locator('li').evaluateAll((items) =>
      items.map((item) => ({
        text: item.querySelector('.server-option-label')?.textContent ?? item.textContent,
        signal: item.querySelector('.signal-bars')?.getAttribute('aria-label') ?? null,
        selected: item.getAttribute('aria-selected'),
      })),
    );
    expect(entries).toEqual([
      { text: 'Main Server', signal: null, selected: 'false' },
      { text: 'Secondary Server', signal: null, selected: 'false' },
      { text: 'Proxy servers may be unstable. Pick with caution.', signal: null, selected: null },
      { text: 'Proxy Frankfurt', signal: 'Signal: Excellent', selected: 'true' },
    ]);
    expect(await menu.locator('.server-option.selected .server-check').count()).toBe(1);
    const reloads = (await callsOf(page, 'get_server_catalog')).length;
    expect(reloads).toBe(2);
    mkdirSync(SCREENSHOT_DIR, { recursive: true });
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: join(SCREENSHOT_DIR, 'options-server-menu.png') });
    await page.keyboard.press('Escape');
    expect(await menu.count()).toBe(0);
    expect(pageErrors).toEqual([]);
    await page.close();
  });

  it('a selection shows at once; a refused one goes back and says so', async () => {
    const { page } = await open({ set_server_selection: { deferred: true } });
    await selector(page).locator('.server-trigger').click();
    await selector(page).getByRole('option', { name: /Main Server/ }).click();
    await page.waitForFunction(() => document.querySelector('.server-short')?.textContent === 'Main');
    expect(await selector(page).locator('.server-trigger').isDisabled()).toBe(true);
    expect((await callsOf(page, 'set_server_selection'))[0].args).toEqual({ gamePath: GAME, server: 0 });
    await page.evaluate(() => (globalThis as any).__ZARN_STANDIN__.answer('set_server_selection', { error: 'Server selection is not present in the installed DLL catalog' }));
    await page.waitForFunction(() => document.querySelector('.server-short')?.textContent === 'Frankfurt');
    await selector(page).locator('.server-trigger').click();
    expect(await selector(page).locator('.server-menu-error').textContent()).toBe('Could not save selection');
    await page.mouse.click(640, 400);
    expect(await selector(page).locator('.server-menu').count()).toBe(0);
    await page.close();
  });

  it('with every proxy offline the menu says none is available; an unknown current server selects 0', async () => {
    const { page } = await open({ get_current_server: { value: 77 }, ping_server: { value: null } });
    await page.waitForFunction(() => (globalThis as any).__ZARN_STANDIN__.calls.filter((c: { name: string }) => c.name === 'ping_server').length === 3);
    await page.waitForFunction(() => document.querySelector('.server-short')?.textContent === 'Main');
    expect(await selector(page).locator('.recommended-tag').textContent()).toBe('Recommended');
    await selector(page).locator('.server-trigger').click();
    await page.waitForFunction(() => document.querySelector('.server-menu-note') !== null);
    expect(await selector(page).locator('.server-menu-note').textContent()).toBe('No proxy servers are currently available.');
    expect(await selector(page).locator('.server-option-label').allTextContents()).toEqual(['Main Server', 'Secondary Server']);
    await page.close();
  });

  it('an empty catalog shows the single Main Server', async () => {
    const { page } = await open({ get_server_catalog: { value: { serverListVersion: 2, servers: [] } }, get_current_server: { value: 0 } });
    await waitForCall(page, 'get_current_server');
    await selector(page).locator('.server-trigger').click();
    expect(await selector(page).locator('.server-option-label').allTextContents()).toEqual(['Main Server']);
    expect(await selector(page).locator('.server-option-description').allTextContents()).toEqual(['Recommended']);
    expect((await callsOf(page, 'ping_server')).length).toBe(0);
    await page.close();
  });

  it('drops a latency that arrives after the server list changed', async () => {
    const { page } = await open({ ping_server: { deferred: true } });
    await page.waitForFunction(() => (globalThis as any).__ZARN_STANDIN__.waiting('ping_server') === 3);
    // Opening the menu reads the catalog again; selection 12 is now another server.
    const moved = { ...CATALOG, servers: CATALOG.servers.map((s) => (s.id === 12 ? { ...s, label: 'Proxy Warsaw', short: 'Warsaw' } : s)) };
    await page.evaluate((catalog) => (globalThis as any).__ZARN_STANDIN__.setReply('get_server_catalog', { value: catalog }), moved);
    await selector(page).locator('.server-trigger').click();
    await page.waitForFunction(() => document.querySelector('.server-short')?.textContent === 'Warsaw');
    await page.waitForFunction(() => (globalThis as any).__ZARN_STANDIN__.waiting('ping_server') === 6);
    // The three old probes answer first: fast, but for the old list.
    for (let i = 0; i < 3; i++) await page.evaluate(() => (globalThis as any).__ZARN_STANDIN__.answer('ping_server', { value: 20 }));
    await page.evaluate(() => new Promise((done) => setTimeout(done, 50)));
    const tooltip = await tooltipOf(selector(page).locator('.server-trigger .signal-bars'));
    expect(await tooltip.textContent()).toBe('Checking...');
    await page.evaluate(() => (globalThis as any).__ZARN_STANDIN__.answer('ping_server', { value: 400 }));
    // The tooltip under the pointer follows.
    await page.waitForFunction((element) => element?.textContent === 'Good', await tooltip.elementHandle());
    await page.close();
  });

  it('with the new client chosen no catalog, selection or probe command runs', async () => {
    const { page } = await open({ get_game_client: client('new') });
    await page.evaluate(() => new Promise((done) => setTimeout(done, 100)));
    expect(await selector(page).count()).toBe(0);
    const names = (await recordedCalls(page)).map((call) => call.name);
    expect(names.filter((name) => ['get_server_catalog', 'get_current_server', 'ping_server', 'set_server_selection'].includes(name))).toEqual([]);
    await page.close();
  });
});

describe('look at the window sizes', () => {
  it.each([
    { width: 1280, height: 720 },
    { width: 1100, height: 700 },
    { width: 980, height: 620 },
  ])('screenshot at $width x $height', async ({ width, height }) => {
    mkdirSync(SCREENSHOT_DIR, { recursive: true });
    const { page } = await open({}, { viewport: { width, height } });
    await selector(page).locator('.server-trigger .signal-bars[aria-label="Signal: Excellent"]').waitFor();
    const fits = await page.evaluate(() => {
      const stage = document.querySelector('.center-stage')!.getBoundingClientRect();
      const options = document.querySelector('.options-panel')!.getBoundingClientRect();
      const header = document.querySelector('.header')!;
      return { inside: options.right <= stage.right + 0.5, headerFits: header.scrollWidth <= header.clientWidth };
    });
    expect(fits).toEqual({ inside: true, headerFits: true });
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: join(SCREENSHOT_DIR, `options-${width}x${height}.png`) });
    await page.close();
  });
});

// The main window's page in headless Chromium, against the stand-in native side.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  SCREENSHOT_DIR,
  openPage,
  recordedCalls,
  recordedWindowCalls,
  waitForCall,
  waitForConsole,
  type OpenOptions,
  type StandInConfig,
  usePageBrowser,
} from '../support/pageHarness';
import type { Page } from 'playwright-core';

const pages = usePageBrowser();

const DIRECTX_PRESENT: StandInConfig = { replies: { check_directx9: { value: true } } };

function open(options: OpenOptions = {}) {
  return openPage(pages.browser, pages.server, { standIn: DIRECTX_PRESENT, ...options });
}

describe('frame', () => {
  it('shows the title bar, the three columns and the action bar in order', async () => {
    const { page } = await open();
    expect(await page.title()).toBe('Zarn Launcher');
    const layout = await page.evaluate(() => {
      const app = document.querySelector('.app')!;
      const body = app.querySelector('.launcher-body')!;
      return {
        regions: [...app.children].map((child) => child.className),
        columns: [...body.children].map((child) => child.className),
        brand: document.querySelector('.header-brand')!.textContent,
        buttons: [...document.querySelectorAll('.header-actions .icon-btn')].map((button) => ({
          label: button.getAttribute('aria-label'),
          className: button.className,
        })),
      };
    });
    expect(layout.regions).toEqual(['header header--compact', 'launcher-body', 'action-bar']);
    expect(layout.columns).toEqual(['content-bg', 'sidebar sidebar--left', 'center-stage', 'sidebar sidebar--right']);
    // The server status chip follows the brand.
    expect(layout.brand).toMatch(/^Zarn Launcher—(Checking\.\.\.|Online|Offline)/);
    expect(layout.buttons).toEqual([
      { label: 'Settings', className: 'icon-btn' },
      { label: 'Minimize', className: 'icon-btn' },
      { label: 'Close', className: 'icon-btn close' },
    ]);
    await page.close();
  });

  it('fills the window without margins or scroll bars, on the dark background', async () => {
    const { page } = await open();
    const fit = await page.evaluate(() => {
      const style = (element: Element) => getComputedStyle(element);
      const root = document.getElementById('root')!;
      return {
        bodyMargin: style(document.body).margin,
        bodyBackground: style(document.body).backgroundColor,
        appBackground: style(document.querySelector('.app')!).backgroundColor,
        overflow: [document.documentElement, document.body, root].map((element) => style(element).overflow),
        scrolls: document.documentElement.scrollHeight > innerHeight || document.documentElement.scrollWidth > innerWidth,
        rootSize: [root.clientWidth, root.clientHeight],
        userSelect: style(document.body).userSelect,
        colorScheme: style(document.documentElement).colorScheme,
      };
    });
    expect(fit).toEqual({
      bodyMargin: '0px',
      bodyBackground: 'rgb(10, 10, 18)',
      appBackground: 'rgb(10, 7, 8)',
      overflow: ['hidden', 'hidden', 'hidden'],
      scrolls: false,
      rootSize: [1280, 720],
      userSelect: 'none',
      colorScheme: 'dark',
    });
    await page.close();
  });

  it('draws with the bundled faces and asks nothing of the network', async () => {
    const { page } = await open();
    const faces = await page.evaluate(async () => {
      await document.fonts.ready;
      await Promise.all([document.fonts.load('700 16px Oxanium'), document.fonts.load('400 16px Sora')]);
      return {
        oxanium: document.fonts.check('700 16px Oxanium'),
        sora: document.fonts.check('400 16px Sora'),
        brandFace: getComputedStyle(document.querySelector('.brand')!).fontFamily,
        bodyFace: getComputedStyle(document.body).fontFamily,
        loaded: [...document.fonts].filter((face) => face.status === 'loaded').map((face) => face.family),
      };
    });
    expect(faces.oxanium && faces.sora).toBe(true);
    expect(faces.brandFace.startsWith('Oxanium')).toBe(true);
    expect(faces.bodyFace.startsWith('Sora')).toBe(true);
    expect(new Set(faces.loaded)).toEqual(new Set(['Oxanium', 'Sora']));
    expect(pages.browser.refused).toEqual([]);
    await page.close();
  });

  it('shows neither the Debug Panel nor the preview frame beside the shell', async () => {
    const { page } = await open();
    expect(await page.locator('.debug-panel').count()).toBe(0);
    expect(await page.evaluate(() => document.documentElement.className)).toBe('');
    await page.close();
  });
});

describe('title bar buttons', () => {
  it('Settings asks the launcher for the settings window on every press', async () => {
    const { page } = await open({ standIn: { replies: { ...DIRECTX_PRESENT.replies, open_settings_window: { value: null } } } });
    await page.getByRole('button', { name: 'Settings' }).click();
    await page.getByRole('button', { name: 'Settings' }).click();
    await page.waitForFunction(
      () =>
        (globalThis as any).__ZARN_STANDIN__.calls.filter((call: { name: string }) => call.name === 'open_settings_window')
          .length === 2,
    );
    const calls = (await recordedCalls(page)).filter((call) => call.name === 'open_settings_window');
    expect(calls).toEqual([
      { name: 'open_settings_window', args: {} },
      { name: 'open_settings_window', args: {} },
    ]);
    await page.close();
  });

  it('a refused Settings is logged and changes nothing on screen', async () => {
    const opened = await open({
      standIn: { replies: { ...DIRECTX_PRESENT.replies, open_settings_window: { error: 'Failed to create settings window: no display' } } },
    });
    const before = await opened.page.locator('body').innerHTML();
    await opened.page.getByRole('button', { name: 'Settings' }).click();
    expect(await waitForConsole(opened, 'Failed to open settings:')).toBe(
      'Failed to open settings: Failed to create settings window: no display',
    );
    expect(await opened.page.locator('body').innerHTML()).toBe(before);
    expect(opened.pageErrors).toEqual([]);
    await opened.page.close();
  });

  it('Minimize minimises through the window interface and logs a refusal', async () => {
    const opened = await open({ standIn: { ...DIRECTX_PRESENT, windowFailures: { minimize: 'window.minimize not allowed' } } });
    await opened.page.getByRole('button', { name: 'Minimize' }).click();
    expect(await waitForConsole(opened, 'Minimize failed:')).toBe('Minimize failed: window.minimize not allowed');
    expect(await recordedWindowCalls(opened.page)).toEqual(['minimize']);
    await opened.page.close();
  });

  it.each([
    { case: 'the window interface closes', windowFailures: {}, closeWindow: { value: null }, fallback: false },
    { case: 'a refused close falls back to close_window', windowFailures: { close: 'not allowed' }, closeWindow: { value: null }, fallback: true },
    {
      case: 'a failing fallback is ignored',
      windowFailures: { close: 'not allowed' },
      closeWindow: { error: 'window is gone' },
      fallback: true,
    },
  ])('Close: $case', async ({ windowFailures, closeWindow, fallback }) => {
    const opened = await open({
      standIn: { replies: { ...DIRECTX_PRESENT.replies, close_window: closeWindow }, windowFailures },
    });
    await opened.page.getByRole('button', { name: 'Close' }).click();
    await opened.page.waitForFunction(() => (globalThis as any).__ZARN_STANDIN__.windowCalls.includes('close'));
    if (fallback) await waitForCall(opened.page, 'close_window');
    // A round trip through the page lets a wrongly made fallback call show up.
    await opened.page.evaluate(() => new Promise((done) => setTimeout(done, 0)));
    const closeCalls = (await recordedCalls(opened.page)).filter((call) => call.name === 'close_window');
    expect(closeCalls.length).toBe(fallback ? 1 : 0);
    expect(opened.pageErrors).toEqual([]);
    await opened.page.close();
  });
});

describe('DirectX dialog', () => {
  it('opens when DirectX 9 is missing, opens its download page and closes with OK', async () => {
    const { page } = await open({
      standIn: { replies: { check_directx9: { value: false }, open_url: { value: null } } },
    });
    const dialog = page.getByRole('dialog');
    await dialog.waitFor();
    expect(await dialog.locator('h2').textContent()).toBe('DirectX 9 Required');
    expect(await dialog.locator('.modal-header').getAttribute('class')).toContain('warning');
    expect(await dialog.locator('p').textContent()).toBe('DirectX 9.0c is required to run Zarn.');
    await dialog.getByRole('button', { name: 'Download from Microsoft >' }).click();
    const opened = await waitForCall(page, 'open_url');
    expect(opened.args).toEqual({ url: 'https://www.microsoft.com/en-us/download/details.aspx?id=35' });
    expect(await dialog.count()).toBe(1);
    await dialog.getByRole('button', { name: 'OK' }).click();
    expect(await page.getByRole('dialog').count()).toBe(0);
    const directXChecks = (await recordedCalls(page)).filter((call) => call.name === 'check_directx9');
    expect(directXChecks.length).toBe(1);
    await page.close();
  });

  // Shown at every start on a machine without the runtime: the window can still be minimised and
  // closed, and settings opened, while the rest waits for OK.
  it('leaves the title bar buttons working while it is open', async () => {
    const { page } = await open({
      standIn: { replies: { check_directx9: { value: false }, open_settings_window: { value: null } } },
    });
    await page.getByRole('dialog').waitFor();
    const onTop = await page.evaluate(() =>
      ['Settings', 'Minimize', 'Close'].map((label) => {
        const button = document.querySelector(`.header-actions [aria-label="${label}"]`)!;
        const box = button.getBoundingClientRect();
        return document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2)?.closest('button') === button;
      }),
    );
    expect(onTop).toEqual([true, true, true]);
    await page.getByRole('button', { name: 'Settings' }).click();
    await waitForCall(page, 'open_settings_window');
    await page.getByRole('button', { name: 'Minimize' }).click();
    await page.getByRole('button', { name: 'Close' }).click();
    expect(await recordedWindowCalls(page)).toEqual(['minimize', 'close']);
    // Everything else stays out of reach until the notice is answered.
    const behind = await page.evaluate(() => ['.header-brand', '.launcher-body', '.action-bar'].map((css) => (document.querySelector(css) as HTMLElement).inert));
    expect(behind).toEqual([true, true, true]);
    expect(await page.getByRole('dialog').count()).toBe(1);
    await page.close();
  });

  it.each([
    { case: 'DirectX 9 is present', reply: { value: true }, logged: null },
    { case: 'the check fails', reply: { error: 'check_directx9 is not available in this build' }, logged: 'DirectX check failed: check_directx9 is not available in this build' },
  ])('stays closed when $case', async ({ reply, logged }) => {
    const opened = await open({ standIn: { replies: { check_directx9: reply } } });
    await waitForCall(opened.page, 'check_directx9');
    if (logged) expect(await waitForConsole(opened, 'DirectX check failed:')).toBe(logged);
    await opened.page.evaluate(() => new Promise((done) => setTimeout(done, 0)));
    expect(await opened.page.getByRole('dialog').count()).toBe(0);
    await opened.page.close();
  });
});

describe('background', () => {
  it.each([{ earlier: 'true' }, { earlier: 'nonsense' }, { earlier: null }])(
    'writes zarn_animated_bg "false" at start over $earlier',
    async ({ earlier }) => {
      const { page } = await open({ storage: earlier === null ? {} : { zarn_animated_bg: earlier } });
      await page.waitForFunction(() => localStorage.getItem('zarn_animated_bg') === 'false');
      await page.close();
    },
  );

  it('the Static BG switch is off, disabled and cannot be changed', async () => {
    const { page } = await open();
    const toggle = page.getByRole('switch', { name: 'Static BG' });
    expect(await toggle.isChecked()).toBe(false);
    expect(await toggle.isDisabled()).toBe(true);
    await page.locator('.static-bg-toggle').click({ force: true });
    await toggle.click({ force: true });
    expect(await toggle.isChecked()).toBe(false);
    expect(await page.evaluate(() => localStorage.getItem('zarn_animated_bg'))).toBe('false');
    await page.close();
  });

  it('shows the static picture behind the body, darkened and shifted up', async () => {
    const { page } = await open();
    const background = await page.evaluate(() => {
      const picture = document.querySelector('.content-bg')!;
      const style = getComputedStyle(picture);
      return {
        image: style.backgroundImage,
        filter: style.filter,
        offset: picture.getBoundingClientRect().top - document.querySelector('.launcher-body')!.getBoundingClientRect().top,
        loaded: performance
          .getEntriesByType('resource')
          .some((entry) => entry.name.includes('/assets/background-static-')),
      };
    });
    expect(background.image).toMatch(/\/assets\/background-static-[\w-]+\.png/);
    expect(background.filter).toMatch(/brightness\(0\.\d+\) saturate\(0\.\d+\)/);
    expect(background.offset).toBe(-65);
    expect(background.loaded).toBe(true);
    await page.close();
  });
});

describe('drag regions', () => {
  type Box = { x: number; y: number; width: number; height: number };
  // Where a press with the primary button lands, and whether it moves the window.
  const PRESSES: { where: string; selector: string; at?: (box: Box) => { x: number; y: number }; drags: boolean }[] = [
    { where: 'title bar between its children', at: (box) => ({ x: box.x + box.width / 2, y: box.y + 4 }), selector: '.header', drags: true },
    { where: 'brand text', selector: '.brand', drags: false },
    { where: 'Settings button', selector: '.icon-btn[aria-label="Settings"]', drags: false },
    { where: 'left side bar', at: (box) => ({ x: box.x + 20, y: box.y + box.height - 20 }), selector: '.sidebar--left', drags: true },
    { where: 'centre stage', selector: '.center-stage', drags: true },
    { where: 'right side bar', selector: '.sidebar--right', drags: true },
    { where: 'Static BG switch', selector: '.static-bg-toggle', drags: false },
    { where: 'action bar', selector: '.action-bar', drags: false },
  ];
  let page: Page;

  beforeAll(async () => {
    // The Settings press answers at once, so one page serves every press.
    ({ page } = await open({ standIn: { replies: { ...DIRECTX_PRESENT.replies, open_settings_window: { value: null } } } }));
  });
  afterAll(() => page?.close());

  it.each(PRESSES)('a press on the $where drags: $drags', async ({ selector, at, drags }) => {
    await page.evaluate(() => ((globalThis as any).__ZARN_STANDIN__.windowCalls.length = 0));
    const box = (await page.locator(selector).first().boundingBox())!;
    const point = at ? at(box) : { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    await page.mouse.move(point.x, point.y);
    await page.mouse.down();
    await page.mouse.up();
    await page.evaluate(() => new Promise((done) => setTimeout(done, 0)));
    expect(await recordedWindowCalls(page)).toEqual(drags ? ['startDragging'] : []);
  });

  it('a press with another button, or on a dialog, does not drag', async () => {
    const { page } = await open({ standIn: { replies: { check_directx9: { value: false } } } });
    await page.getByRole('dialog').waitFor();
    const header = (await page.locator('.header').boundingBox())!;
    await page.mouse.move(header.x + header.width / 2, header.y + 4);
    await page.mouse.down({ button: 'right' });
    await page.mouse.up({ button: 'right' });
    await page.locator('.modal-body').click();
    await page.locator('.modal-backdrop').click({ position: { x: 5, y: 300 } });
    await page.evaluate(() => new Promise((done) => setTimeout(done, 0)));
    expect(await recordedWindowCalls(page)).toEqual([]);
    await page.close();
  });
});

describe('look at the window sizes', () => {
  let sized: Page;
  beforeAll(async () => {
    ({ page: sized } = await open());
  });
  afterAll(() => sized?.close());

  it.each([
    { width: 1280, height: 720, left: 280, right: 290 },
    { width: 1101, height: 701, left: 280, right: 290 },
    { width: 1100, height: 720, left: 250, right: 230 },
    { width: 1280, height: 700, left: 250, right: 230 },
    { width: 981, height: 621, left: 250, right: 230 },
    { width: 980, height: 720, left: 220, right: 200 },
    { width: 1280, height: 620, left: 220, right: 200 },
    { width: 960, height: 540, left: 220, right: 200 },
  ])('$width x $height: side bars $left and $right px', async ({ width, height, left, right }) => {
    await sized.setViewportSize({ width, height });
    const widths = await sized.evaluate(() => ({
      left: document.querySelector('.sidebar--left')!.getBoundingClientRect().width,
      right: document.querySelector('.sidebar--right')!.getBoundingClientRect().width,
      centre: document.querySelector('.center-stage')!.getBoundingClientRect().width,
    }));
    expect(widths).toEqual({ left, right, centre: width - left - right });
  });

  it.each([
    { width: 1280, height: 720 },
    { width: 1100, height: 700 },
    { width: 980, height: 620 },
  ])('screenshot at $width x $height', async ({ width, height }) => {
    mkdirSync(SCREENSHOT_DIR, { recursive: true });
    const { page } = await open({ viewport: { width, height } });
    await page.evaluate(() => document.fonts.ready);
    const path = join(SCREENSHOT_DIR, `main-${width}x${height}.png`);
    await page.screenshot({ path });
    await page.close();
  });

  it('screenshot of the DirectX dialog', async () => {
    mkdirSync(SCREENSHOT_DIR, { recursive: true });
    const { page } = await open({ standIn: { replies: { check_directx9: { value: false } } } });
    await page.getByRole('dialog').waitFor();
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: join(SCREENSHOT_DIR, 'main-directx-dialog.png') });
    await page.close();
  });
});

describe('settings page', () => {
  it('loads its own bundle with the shared framework and style sheet', async () => {
    const main = await open();
    const settings = await open({ path: '/settings.html', standIn: { label: 'settings' } });
    const assets = (page: typeof main.page) =>
      page.evaluate(() => ({
        styles: [...document.querySelectorAll('link[rel="stylesheet"]')].map((link) => link.getAttribute('href')),
        shared: [...document.querySelectorAll('link[rel="modulepreload"]')].map((link) => link.getAttribute('href')),
        entry: [...document.querySelectorAll('script[type="module"]')].map((script) => script.getAttribute('src')),
      }));
    const mainAssets = await assets(main.page);
    const settingsAssets = await assets(settings.page);
    expect(await settings.page.title()).toBe('Zarn Launcher - Settings');
    expect(await settings.page.locator('#settings-root h1').textContent()).toBe('Zarn Settings');
    expect(settingsAssets.styles).toEqual(mainAssets.styles);
    expect(settingsAssets.styles.length).toBe(1);
    expect(settingsAssets.shared).toEqual(mainAssets.shared);
    expect(mainAssets.entry[0]).toMatch(/^\/assets\/main-/);
    expect(settingsAssets.entry[0]).toMatch(/^\/assets\/settings-/);
    expect(settings.pageErrors).toEqual([]);
    await main.page.close();
    await settings.page.close();
  });
});

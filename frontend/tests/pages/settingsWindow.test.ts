// The settings window's page in headless Chromium at the window's own size, against the
// stand-in native side.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import {
  SCREENSHOT_DIR,
  openPage,
  recordedCalls,
  recordedWindowCalls,
  waitForCall,
  waitForConsole,
  type Reply,
  usePageBrowser,
} from '../support/pageHarness';

const pages = usePageBrowser();

const GAME = 'C:\\Games\\Zarn';
const CONFIG = {
  width: 1920,
  height: 1080,
  chat_mode: 1,
  enable_quick_slots: true,
  enable_discord: false,
  widget_visible: true,
  widget_toggle_key: 'F9',
  widget_alpha: 0.75,
  show_hp: true,
  show_mp: true,
  show_exp: true,
  show_exp_tracker: false,
  auto_start_damage_tracking: false,
  enable_viewports: true,
  main_window_x: -1,
  main_window_y: -1,
  damage_popout_x: 300,
  damage_popout_y: 200,
  exp_popout_x: -1,
  exp_popout_y: -1,
  sleep_time: 40,
};

interface Options {
  replies?: Record<string, Reply>;
  storage?: Record<string, string>;
}

async function open({ replies = {}, storage }: Options = {}) {
  const opened = await openPage(pages.browser, pages.server, {
    path: '/settings.html',
    viewport: { width: 900, height: 700 },
    storage,
    standIn: {
      label: 'settings',
      // The settings window holds no window permission: its own close is refused.
      windowFailures: { close: 'plugin:window|close is not allowed in the window `settings`' },
      replies: {
        get_game_path: { value: GAME },
        check_directx9: { value: true },
        load_config: { value: CONFIG },
        save_config: { value: null },
        close_settings_window: { value: null },
        ...replies,
      },
    },
  });
  return opened;
}

const tab = (page: Page, name: string) => page.getByRole('tab', { name }).click();
const select = (page: Page, label: string) => page.getByLabel(label, { exact: true });
const saved = async (page: Page) => (await recordedCalls(page)).filter((call) => call.name === 'save_config');
const save = (page: Page) => page.getByRole('button', { name: 'Save & Close' }).click();
const storage = (page: Page, key: string) => page.evaluate((k) => localStorage.getItem(k), key);

async function screenshot(page: Page, name: string) {
  mkdirSync(SCREENSHOT_DIR, { recursive: true });
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: join(SCREENSHOT_DIR, `${name}.png`) });
}

describe('opening', () => {
  it('asks for the folder, DirectX and config.ini, then shows the three tabs', async () => {
    const { page, pageErrors } = await open({ replies: { check_directx9: { value: false } } });
    await page.getByRole('tab', { name: 'General' }).waitFor();
    expect((await recordedCalls(page)).map((call) => [call.name, call.args])).toEqual([
      ['get_game_path', {}],
      ['check_directx9', {}],
      ['load_config', { gamePath: GAME }],
    ]);
    expect(await page.locator('h1').textContent()).toBe('Zarn Settings');
    expect(await page.getByRole('tab').allTextContents()).toEqual(['General', 'Widget', 'Advanced']);
    expect(await page.locator('legend').allTextContents()).toEqual(['Display Settings', 'Game Options', 'Launcher Settings', 'System Status']);
    expect(await select(page, 'Monitor Resolution').inputValue()).toBe('1920x1080');
    expect(await select(page, 'Windows Display Scale').inputValue()).toBe('100');
    expect(await page.getByLabel('Enable Discord Rich Presence').isChecked()).toBe(false);
    expect(await page.getByLabel('Check for updates on startup').isChecked()).toBe(true);
    expect(await page.locator('.status-error').textContent()).toBe('❌ Not Installed');
    expect(await page.locator('.settings-path').textContent()).toBe(GAME);
    await screenshot(page, 'settings-general');
    await tab(page, 'Widget');
    expect(await select(page, 'Toggle Key').inputValue()).toBe('F9');
    expect(await page.locator('.settings-slider .settings-value').textContent()).toBe('75%');
    expect(await page.getByLabel('Show EXP Tracker').isChecked()).toBe(false);
    await screenshot(page, 'settings-widget');
    await tab(page, 'Advanced');
    expect(await page.getByLabel('DLL Load Delay (ms)').inputValue()).toBe('40');
    expect(await page.getByLabel('Damage Popout X').inputValue()).toBe('300');
    await screenshot(page, 'settings-advanced');
    const fits = await page.evaluate(() => document.documentElement.scrollHeight <= innerHeight);
    expect(fits).toBe(true);
    expect(pageErrors).toEqual([]);
    await page.close();
  });

  // This machine, like a plain desktop, has no colour-emoji font: a mark the page does not bring
  // with it draws as the same empty box as a code point that no font holds.
  it.each([
    { directX: true, selector: '.status-ok', text: '✅ Installed' },
    { directX: false, selector: '.status-error', text: '❌ Not Installed' },
  ])('draws the mark of "$text"', async ({ directX, selector, text }) => {
    const { page } = await open({ replies: { check_directx9: { value: directX } } });
    const status = page.locator(selector);
    expect(await status.textContent()).toBe(text);
    const drawing = await status.evaluate(async (element) => {
      const font = getComputedStyle(element).font;
      const mark = element.textContent!.slice(0, 1);
      await document.fonts.load(font, mark);
      const pixels = (glyph: string) => {
        const canvas = document.createElement('canvas');
        canvas.width = canvas.height = 64;
        const context = canvas.getContext('2d')!;
        context.font = font;
        context.fillStyle = '#fff';
        context.fillText(glyph, 8, 40);
        return Array.from(context.getImageData(0, 0, 64, 64).data).join(',');
      };
      const drawn = pixels(mark);
      return { inked: drawn !== pixels(' '), box: drawn === pixels('\u{10FFFD}') };
    });
    expect(drawing).toEqual({ inked: true, box: false });
    await page.close();
  });

  it.each<{ case: string; replies: Record<string, Reply>; loads: number }>([
    { case: 'no game folder is known', replies: { get_game_path: { value: null } }, loads: 0 },
    { case: 'load_config fails', replies: { load_config: { error: 'Failed to read config file: denied' } }, loads: 1 },
  ])('shows only "Failed to load settings" when $case', async ({ replies, loads }) => {
    const opened = await open({ replies });
    await opened.page.getByText('Failed to load settings').waitFor();
    await waitForConsole(opened, 'Failed to load config:');
    expect((await recordedCalls(opened.page)).filter((call) => call.name === 'load_config').length).toBe(loads);
    expect(await opened.page.getByRole('button', { name: 'Save & Close' }).count()).toBe(0);
    await opened.page.close();
  });

  it('goes on when the start-up calls fail', async () => {
    const opened = await open({ replies: { get_game_path: { error: 'Native launcher commands are unavailable in this window' } } });
    await opened.page.getByText('Failed to load settings').waitFor();
    expect(await waitForConsole(opened, 'Failed to initialize settings:')).toBe(
      'Failed to initialize settings: Native launcher commands are unavailable in this window',
    );
    expect(await opened.page.locator('h1').textContent()).toBe('Zarn Settings');
    await opened.page.close();
  });
});

describe('saving', () => {
  it('writes every field once edited, divided by the scale, then closes the window', async () => {
    const { page } = await open();
    await select(page, 'Windows Display Scale').selectOption('125');
    expect(await storage(page, 'zarn_display_scale')).toBe('125');
    expect(await page.locator('.settings-field', { hasText: 'Effective Resolution' }).locator('.settings-value').textContent()).toBe('1536 x 864');
    await page.getByLabel('Enable Discord Rich Presence').check();
    await tab(page, 'Widget');
    await select(page, 'Toggle Key').selectOption('PAGEUP');
    await page.locator('.settings-slider input').fill('40');
    await page.getByLabel('Auto-start Damage Tracking').check();
    await tab(page, 'Advanced');
    await page.getByLabel('DLL Load Delay (ms)').fill('160');
    await page.getByLabel('Main Window X').fill('-1920');
    await save(page);
    await waitForCall(page, 'close_settings_window');
    expect((await saved(page)).map((call) => call.args)).toEqual([
      {
        gamePath: GAME,
        config: {
          ...CONFIG,
          width: 1536,
          height: 864,
          enable_discord: true,
          widget_toggle_key: 'PAGEUP',
          widget_alpha: 0.4,
          auto_start_damage_tracking: true,
          sleep_time: 160,
          main_window_x: -1920,
        },
      },
    ]);
    expect(await recordedWindowCalls(page)).toEqual(['close']);
    await page.close();
  });

  it('reopened at 125 %, the stored 1536 x 864 shows as 1920 x 1080 and saves unchanged', async () => {
    const { page } = await open({
      replies: { load_config: { value: { ...CONFIG, width: 1536, height: 864 } } },
      storage: { zarn_display_scale: '125' },
    });
    expect(await select(page, 'Monitor Resolution').inputValue()).toBe('1920x1080');
    await save(page);
    await waitForCall(page, 'save_config');
    expect((await saved(page))[0].args.config).toMatchObject({ width: 1536, height: 864 });
    await page.close();
  });

  it('fullscreen disables both selects and saves the screen size in CSS pixels', async () => {
    const opened = await open();
    const { page } = opened;
    await page.getByLabel('Fullscreen (Native Resolution)').check();
    expect(await storage(page, 'zarn_fullscreen')).toBe('true');
    expect(await select(page, 'Monitor Resolution').isDisabled()).toBe(true);
    expect(await select(page, 'Windows Display Scale').isDisabled()).toBe(true);
    const screenSize = await page.evaluate(() => ({ width: screen.width, height: screen.height }));
    expect(await page.locator('.settings-inline .settings-value').textContent()).toBe(`${screenSize.width} x ${screenSize.height}`);
    await screenshot(page, 'settings-fullscreen');
    await save(page);
    await waitForCall(page, 'save_config');
    expect((await saved(page))[0].args.config).toMatchObject(screenSize);
    expect(await waitForConsole(opened, 'Using native fullscreen resolution:')).toBe(
      `Using native fullscreen resolution: ${screenSize.width} ${screenSize.height}`,
    );
    await page.close();
  });

  it('a half-edited number is refused by the form and nothing is written', async () => {
    const { page } = await open();
    await tab(page, 'Advanced');
    await page.getByLabel('DLL Load Delay (ms)').fill('');
    await page.getByLabel('EXP Popout Y').fill('2.5');
    await save(page);
    await page.getByRole('alert').first().waitFor();
    expect(await page.locator('.settings-field-error').allTextContents()).toEqual([
      'DLL Load Delay (ms) must be a whole number from 0 to 1000',
      'EXP Popout Y must be a whole number (-1 for the default position)',
    ]);
    expect(await page.locator('.settings-check-failed').textContent()).toBe('Some values are not valid; nothing was saved.');
    await screenshot(page, 'settings-check-failed');
    expect(await saved(page)).toEqual([]);
    // Finishing the edit lets the save through.
    await page.getByLabel('DLL Load Delay (ms)').fill('0');
    await page.getByLabel('EXP Popout Y').fill('-1');
    await save(page);
    await waitForCall(page, 'save_config');
    expect((await saved(page))[0].args.config).toMatchObject({ sleep_time: 0, exp_popout_y: -1 });
    await page.close();
  });

  it('a refused save shows the error in the window and keeps the edits', async () => {
    const refusal = 'Failed to write config file: Permission denied (os error 13)';
    const { page } = await open({ replies: { save_config: { error: refusal } } });
    await page.getByLabel('Enable Discord Rich Presence').check();
    await save(page);
    const box = page.getByRole('alertdialog');
    await box.waitFor();
    expect(await box.locator('p').textContent()).toBe(`Failed to save settings: ${refusal}`);
    expect(await page.getByRole('button', { name: 'Save & Close' }).isEnabled()).toBe(true);
    await screenshot(page, 'settings-save-failed');
    await box.getByRole('button', { name: 'OK' }).click();
    expect(await box.count()).toBe(0);
    expect(await page.getByLabel('Enable Discord Rich Presence').isChecked()).toBe(true);
    expect((await recordedCalls(page)).some((call) => call.name === 'close_settings_window')).toBe(false);
    expect(await recordedWindowCalls(page)).toEqual([]);
    await page.close();
  });

  it('shows "Saving..." while the save runs', async () => {
    const { page } = await open({ replies: { save_config: { deferred: true } } });
    await save(page);
    const saving = page.getByRole('button', { name: 'Saving...' });
    await saving.waitFor();
    expect(await saving.isDisabled()).toBe(true);
    await page.evaluate(() => (globalThis as any).__ZARN_STANDIN__.answer('save_config', { value: null }));
    await waitForCall(page, 'close_settings_window');
    await page.close();
  });
});

describe('cancel', () => {
  it('closes without saving; a changed launcher setting is already stored', async () => {
    const { page } = await open({ storage: { zarn_auto_check_updates: 'true' } });
    await page.getByLabel('Check for updates on startup').uncheck();
    expect(await storage(page, 'zarn_auto_check_updates')).toBe('false');
    await page.getByRole('button', { name: 'Cancel' }).click();
    await waitForCall(page, 'close_settings_window');
    expect(await saved(page)).toEqual([]);
    await page.close();
  });
});

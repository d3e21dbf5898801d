// axe-core over every view and dialog of both pages, with the contrast and focus rules a
// player relies on: no serious or critical finding anywhere.
import { createRequire } from 'node:module';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { openPage, type Reply, usePageBrowser } from '../support/pageHarness';
import { DAILY_LOGIN, STARTUP_REPLIES } from '../support/startupReplies';

const pages = usePageBrowser();
const AXE_SCRIPT = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

const GAME = 'C:\\Games\\Zarn';
const stats = { str: 120, dex: 30, int: 4, luk: 5, hp: 800, maxhp: 1000, mp: 90, maxmp: 300 };
const CHARACTERS = [
  { id: 7, name: 'Aldric', level: 72, job: 'Hero', meso: 2_000_000, stats },
  { id: 9, name: 'Bri', level: 35, job: 'Priest', meso: 12_500_000, stats },
];
const USER = { username: 'alice', votePoints: 3, glimmerPoint: 0, cashCredit: 0, characterSlots: 6, characters: CHARACTERS };
const POSTS = [{ threadId: 31, title: 'Patch notes', excerpt: 'New maps', authorName: 'GM Ria', publishedAt: new Date(Date.now() - 90 * 60_000).toISOString() }];
const MISSING = [{ path: 'Data.wz', size: 1_024_000, sha1: 'a'.repeat(40), required: true, optional: false, split_parts: null, verify_mode: null }];
const CATALOG = {
  serverListVersion: 2,
  servers: [
    { id: 0, kind: 'main', label: 'Main Server', short: 'Main', description: 'DDoS protected - Recommended', probe: false },
    { id: 3, kind: 'proxy', label: 'Proxy Frankfurt', short: 'Frankfurt', description: 'Routed through Frankfurt', probe: true },
  ],
};
const CONFIG = {
  width: 1920, height: 1080, chat_mode: 1, enable_quick_slots: true, enable_discord: false, widget_visible: true, widget_toggle_key: 'F8',
  widget_alpha: 0.8, show_hp: true, show_mp: true, show_exp: true, show_exp_tracker: false, auto_start_damage_tracking: false,
  enable_viewports: false, main_window_x: -1, main_window_y: -1, damage_popout_x: -1, damage_popout_y: -1, exp_popout_x: -1, exp_popout_y: -1, sleep_time: 0,
};

function replies(overrides: Record<string, Reply> = {}): Record<string, Reply> {
  return {
    ...STARTUP_REPLIES,
    get_game_path: { value: GAME },
    download_manifest: { value: { version: '2.4', files: MISSING } },
    verify_files: { value: MISSING },
    get_game_client: { value: { selected: 'classic', new_executable: 'ZarnClient.exe', classic_executable: 'Zarn.exe', new_installed: true, classic_installed: true } },
    get_server_catalog: { value: CATALOG },
    get_current_server: { value: 0 },
    ping_server: { value: 40 },
    get_game_options: { value: { chat_mode: 1, enable_quick_slots: true, enable_viewports: false, width: 1280, height: 720 } },
    check_server_status: { value: true },
    get_server_status: { value: { playerCount: 12 } },
    api_get_announcements: { value: { posts: POSTS } },
    api_login: { value: { token: 'tok-1', user: USER } },
    api_get_user: { value: USER },
    api_get_daily_login_status: { value: DAILY_LOGIN },
    api_get_voting_status: { value: { todayVotes: 1, maxDailyVP: 3 } },
    api_get_character_inventory: { value: { character: {}, inventory: { equipped: [{ itemId: 1302000, quantity: 1 }], use: [], setup: [], etc: [], cash: [] } } },
    api_get_character_fm_shop: { value: { items: [], characterName: 'Aldric', characterId: 7 } },
    load_config: { value: CONFIG },
    save_config: { error: 'invalid args `config` for command `save_config`: sleep_time must be a whole number' },
    ...overrides,
  };
}

// The serious and critical findings of axe on what the page shows now, one line each.
async function findings(page: Page): Promise<string[]> {
  await page.evaluate(() => document.fonts.ready);
  // Entrance animations end before colours are measured.
  await page.waitForTimeout(400);
  if (!(await page.evaluate(() => 'axe' in globalThis))) await page.addScriptTag({ path: AXE_SCRIPT });
  return page.evaluate(async () => {
    const axe = (globalThis as any).axe;
    const result = await axe.run(document, { resultTypes: ['violations'] });
    return result.violations
      .filter((v: { impact: string }) => v.impact === 'serious' || v.impact === 'critical')
      .flatMap((v: { id: string; nodes: { target: string[]; failureSummary: string }[] }) =>
        v.nodes.map((node) => `${v.id}: ${node.target.join(' ')}: ${node.failureSummary.split('\n').slice(1).join(' ').trim()}`),
      );
  });
}

async function main(overrides: Record<string, Reply> = {}, storage?: Record<string, string>) {
  return openPage(pages.browser, pages.server, { standIn: { replies: replies(overrides) }, viewport: { width: 1280, height: 720 }, storage });
}

async function signIn(page: Page) {
  await page.getByLabel('Username').fill('alice');
  await page.getByLabel('Password').fill('pw');
  await page.getByRole('button', { name: 'Login' }).click();
  await page.locator('.character-card').first().waitFor();
}

describe('axe finds nothing serious', () => {
  it('in the main window, signed out, with an update offered and its dialogs', async () => {
    const { page } = await main({ check_directx9: { value: false } });
    const directX = page.getByRole('dialog', { name: 'DirectX 9 Required' });
    await directX.waitFor();
    expect(await findings(page)).toEqual([]);
    await page.keyboard.press('Escape');
    await page.locator('.status-pill', { hasText: '1 file' }).waitFor();
    expect(await findings(page)).toEqual([]);
    await page.getByRole('button', { name: 'View Files' }).click();
    await page.getByRole('dialog', { name: 'Files to Update' }).waitFor();
    expect(await findings(page)).toEqual([]);
    await page.keyboard.press('Escape');
    await page.close();
  });

  it('in the main window without a folder, with a folder error and a sign-in error', async () => {
    const { page } = await main({ get_game_path: { value: null }, set_game_directory: { error: 'Directory does not exist' }, api_login: { error: 'Invalid credentials' } });
    await page.locator('.path-panel input').fill('D:\\Nowhere');
    await page.getByRole('button', { name: 'Set Path' }).click();
    await page.locator('.path-error').waitFor();
    await page.getByLabel('Username').fill('alice');
    await page.getByLabel('Password').fill('pw');
    await page.getByRole('button', { name: 'Login' }).click();
    await page.locator('.login-panel .panel-error').waitFor();
    expect(await findings(page)).toEqual([]);
    await page.close();
  });

  it('in the main window while downloading, and after a failed download', async () => {
    const { page } = await main({ download_files: { deferred: true } });
    await page.locator('.play-btn', { hasText: 'UPDATE' }).click();
    await page.locator('.download-banner').waitFor();
    await page.evaluate(() =>
      (globalThis as any).__ZARN_STANDIN__.emit('download-progress', {
        file: 'Data.wz', progress: 41.5, total_files: 1, current_file: 1, bytes_downloaded: 425_000, total_bytes: 1_024_000,
        speed: 250_000, time_remaining: 2, state: 'downloading', can_resume: true,
      }),
    );
    await page.locator('.banner-speed', { hasText: 'KB/s' }).waitFor();
    expect(await findings(page)).toEqual([]);
    await page.evaluate(() => (globalThis as any).__ZARN_STANDIN__.answer('download_files', { error: 'Failed after 3 attempts: Failed to download Data.wz: HTTP 503' }));
    await page.locator('.play-btn', { hasText: 'RETRY' }).waitFor();
    expect(await findings(page)).toEqual([]);
    await page.close();
  });

  it('in the main window signed in, with the server menu, the resolution picker and the character dialogs', async () => {
    const { page } = await main({ verify_files: { value: [] } });
    await signIn(page);
    await page.locator('.daily-login').waitFor();
    expect(await findings(page)).toEqual([]);

    await page.getByRole('button', { name: 'Aldric details' }).hover();
    await page.getByRole('tooltip').waitFor();
    expect(await findings(page)).toEqual([]);

    await page.locator('.server-trigger').click();
    await page.getByRole('listbox', { name: 'Select Server' }).waitFor();
    expect(await findings(page)).toEqual([]);
    await page.keyboard.press('Escape');

    await page.locator('.options-panel').getByRole('button', { name: 'More' }).click();
    await page.getByRole('dialog', { name: 'Select Resolution' }).waitFor();
    expect(await findings(page)).toEqual([]);
    await page.keyboard.press('Escape');

    await page.getByRole('button', { name: 'Aldric details' }).click();
    const details = page.locator('.character-modal');
    await details.waitFor();
    expect(await findings(page)).toEqual([]);
    for (const action of ['Upgrade', 'FM Shop', 'Disconnect']) {
      await details.getByRole('button', { name: action, exact: true }).click();
      await page.locator('.character-sub').waitFor();
      expect(await findings(page), action).toEqual([]);
      await page.keyboard.press('Escape');
      await page.locator('.character-sub').waitFor({ state: 'detached' });
    }
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: 'Reorder' }).click();
    await page.locator('.reorder-modal').waitFor();
    expect(await findings(page)).toEqual([]);
    await page.close();
  });

  it('in the self-update overlay', async () => {
    const { page } = await main({
      launcher_self_update_check: { value: { enabled: true, action: 'download', notice: null } },
      download_launcher_update_standalone: { pending: true },
    });
    await page.locator('.auto-update-overlay').waitFor();
    expect(await findings(page)).toEqual([]);
    await page.close();
  });

  it('in the settings window, on each tab and with the save-error box', async () => {
    const { page } = await openPage(pages.browser, pages.server, {
      standIn: { label: 'settings', replies: replies() },
      path: '/settings.html',
      viewport: { width: 900, height: 700 },
    });
    await page.getByRole('tab', { name: 'General' }).waitFor();
    for (const tab of ['General', 'Widget', 'Advanced']) {
      await page.getByRole('tab', { name: tab }).click();
      expect(await findings(page), tab).toEqual([]);
    }
    await page.getByRole('button', { name: 'Save & Close' }).click();
    await page.getByRole('alertdialog').waitFor();
    expect(await findings(page)).toEqual([]);
    await page.close();
  });
});

// The least contrast of an element's text against each colour of its background gradient (axe
// leaves gradients unmeasured), and the least it needs: 3 for large text, 4.5 for the rest.
async function gradientContrast(page: Page, selector: string): Promise<{ least: number; needed: number }> {
  return page.locator(selector).first().evaluate((element) => {
    const channels = (text: string) => text.match(/[\d.]+/g)!.slice(0, 3).map(Number);
    const luminance = (rgb: number[]) => {
      const [r, g, b] = rgb.map((c) => {
        const v = c / 255;
        return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r! + 0.7152 * g! + 0.0722 * b!;
    };
    const style = getComputedStyle(element);
    const text = luminance(channels(style.color));
    const stops = [...style.backgroundImage.matchAll(/rgba?\([^)]*\)/g)].map((m) => luminance(channels(m[0])));
    const least = Math.min(...stops.map((stop) => (Math.max(stop, text) + 0.05) / (Math.min(stop, text) + 0.05)));
    const size = parseFloat(style.fontSize);
    const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
    return { least, needed: large ? 3 : 4.5 };
  });
}

describe('contrast on gradients', () => {
  it.each<{ name: string; overrides: Record<string, Reply> }>([
    { name: 'UPDATE', overrides: {} },
    { name: 'PLAY', overrides: { verify_files: { value: [] } } },
    { name: 'RETRY', overrides: { download_manifest: { error: 'Zarn download mirrors did not return the game manifest after 2 attempts: a; b' } } },
  ])('the $name button and the primary buttons, at the default and the smallest size', async ({ name, overrides }) => {
    const { page } = await main(overrides);
    await page.locator('.play-btn', { hasText: name }).waitFor();
    for (const viewport of [{ width: 1280, height: 720 }, { width: 960, height: 540 }]) {
      await page.setViewportSize(viewport);
      for (const selector of ['.play-btn', '.login-btn']) {
        const { least, needed } = await gradientContrast(page, selector);
        expect(least, `${selector} at ${viewport.width}x${viewport.height}`).toBeGreaterThanOrEqual(needed);
      }
    }
    await page.close();
  });
});

describe('focus', () => {
  it('the resolution picker takes the focus, keeps the window behind unusable, closes on Escape and gives the focus back', async () => {
    const { page } = await main({ verify_files: { value: [] } });
    const more = page.locator('.options-panel').getByRole('button', { name: 'More' });
    await more.click();
    const picker = page.getByRole('dialog', { name: 'Select Resolution' });
    await picker.waitFor();
    expect(await page.evaluate(() => !!document.activeElement?.closest('[role="dialog"]'))).toBe(true);
    expect(await page.evaluate(() => (document.querySelector('.launcher-body') as HTMLElement).inert)).toBe(true);
    await page.keyboard.press('Escape');
    expect(await picker.count()).toBe(0);
    expect(await page.evaluate(() => (document.querySelector('.launcher-body') as HTMLElement).inert)).toBe(false);
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('More');
    await page.close();
  });

  it('the save-error box of the settings window takes the focus', async () => {
    const { page } = await openPage(pages.browser, pages.server, {
      standIn: { label: 'settings', replies: replies() },
      path: '/settings.html',
      viewport: { width: 900, height: 700 },
    });
    await page.getByRole('button', { name: 'Save & Close' }).click();
    await page.getByRole('alertdialog').waitFor();
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('OK');
    await page.keyboard.press('Escape');
    expect(await page.getByRole('alertdialog').count()).toBe(0);
    await page.close();
  });

  it('the server menu offers options without buttons inside, chosen by keyboard too', async () => {
    const { page } = await main({ verify_files: { value: [] }, set_server_selection: { value: null } });
    await page.locator('.server-trigger').click();
    const menu = page.getByRole('listbox', { name: 'Select Server' });
    await menu.waitFor();
    expect(await menu.locator('button').count()).toBe(0);
    const proxy = menu.getByRole('option', { name: /Proxy Frankfurt/ });
    await proxy.focus();
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => (globalThis as any).__ZARN_STANDIN__.calls.some((c: { name: string }) => c.name === 'set_server_selection'));
    expect(await menu.count()).toBe(0);
    await page.close();
  });

  it("each character's launch button is named with the character", async () => {
    const { page } = await main({ verify_files: { value: [] } });
    await signIn(page);
    expect(await page.locator('.character-launch').evaluateAll((buttons) => buttons.map((b) => b.getAttribute('aria-label')))).toEqual([
      'Aldric selected for launch',
      'Play Bri',
    ]);
    await page.close();
  });
});

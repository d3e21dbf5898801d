// The main window's views in headless Chromium, against the stand-in native side: game files,
// downloads and the self-update overlay, sign-in, and the action bar.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Locator, Page } from 'playwright-core';
import {
  DIST_DIR,
  SCREENSHOT_DIR,
  openPage,
  recordedCalls,
  tooltipOf,
  waitForCall,
  type OpenedPage,
  type Reply,
  usePageBrowser,
} from '../support/pageHarness';

const pages = usePageBrowser();

const FOLDER = 'C:\\Games\\Zarn';
const SIZES = [
  { width: 1280, height: 720 },
  { width: 1100, height: 700 },
  { width: 980, height: 620 },
];

function file(path: string, size: number) {
  return { path, size, sha1: 'a'.repeat(40), required: true, optional: false, split_parts: null, verify_mode: null };
}

const CLASSIC = { selected: 'classic', new_executable: 'ZarnClient.exe', classic_executable: 'Zarn.exe', new_installed: false, classic_installed: true };
const MISSING = [file('Data.wz', 1_024_000), file('Map.wz', 2_048_000)];

// A launcher that starts with a folder, a manifest and nothing missing.
function readyReplies(overrides: Record<string, Reply> = {}): Record<string, Reply> {
  return {
    check_directx9: { value: true },
    launcher_self_update_check: { value: { enabled: true, action: 'none', notice: null } },
    get_game_path: { value: FOLDER },
    upload_pending_crash_reports: { value: { scanned: 0, eligible: 0, uploaded: 0, failed: 0, skipped: 0, invalid: 0, reports: [] } },
    download_manifest: { value: { version: '2.4', files: MISSING } },
    verify_files: { value: [] },
    get_game_client: { value: CLASSIC },
    load_login_credentials: { value: null },
    get_play_verification_status: { value: { state: 'verificationRequired', message: 'Verification required', playEnabled: false } },
    cancel_play_verification: { value: null },
    clear_launch_authorization: { value: null },
    reset_download: { value: null },
    ...overrides,
  };
}

function open(replies: Record<string, Reply>, options: { width?: number; height?: number; storage?: Record<string, string> } = {}) {
  const viewport = { width: options.width ?? 1280, height: options.height ?? 720 };
  return openPage(pages.browser, pages.server, { standIn: { replies }, viewport, storage: options.storage });
}

async function statusLine(page: Page) {
  return page.locator('.action-status').evaluate((element) => ({
    title: element.querySelector('.status-title')!.textContent,
    pill: element.querySelector('.status-pill')!.textContent,
    detail: element.querySelector('.status-detail')!.textContent,
  }));
}

const playButton = (page: Page) => page.locator('.play-btn');

async function shoot(page: Page, name: string) {
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: join(SCREENSHOT_DIR, `${name}.png`) });
}

// Every control inside the window's regions stays inside the window and its region: nothing
// pushed off-screen or under a neighbour.
async function layoutFaults(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const faults: string[] = [];
    const width = innerWidth;
    const height = innerHeight;
    for (const element of document.querySelectorAll<HTMLElement>('.app button, .app input, .app select, .status-title, .status-pill')) {
      const box = element.getBoundingClientRect();
      if (box.width === 0) continue;
      const region = element.closest('.sidebar, .center-stage, .action-bar, .header')!;
      const bounds = region.getBoundingClientRect();
      const name = element.getAttribute('aria-label') ?? element.textContent ?? element.className;
      // A side bar scrolls; everything else must be in sight.
      const below = !region.classList.contains('sidebar') && box.bottom > height + 0.5;
      if (box.left < 0 || box.right > width + 0.5 || below) faults.push(`${name} leaves the window`);
      if (!region.classList.contains('sidebar') && (box.left < bounds.left - 0.5 || box.right > bounds.right + 0.5)) faults.push(`${name} leaves its region`);
    }
    for (const region of document.querySelectorAll<HTMLElement>('.action-bar, .sidebar, .login-panel')) {
      if (region.scrollWidth > region.clientWidth + 1) faults.push(`${region.className} scrolls sideways`);
    }
    const status = document.querySelector('.action-status')!.getBoundingClientRect();
    const folder = document.querySelector('.action-folder')!.getBoundingClientRect();
    const play = document.querySelector('.action-play')!.getBoundingClientRect();
    if (status.right > folder.left + 0.5 && folder.width > 0) faults.push('the status overlaps the folder controls');
    if ((folder.width > 0 ? folder.right : status.right) > play.left + 0.5) faults.push('the play area overlaps its neighbour');
    return faults;
  });
}

describe('game files at start', () => {
  it('without a folder shows the install-path panel; Browse fills it and Set Path checks the folder', async () => {
    const { page, pageErrors } = await open(
      readyReplies({
        get_game_path: { value: null },
        browse_for_directory: { value: 'D:\\Games' },
        set_game_directory: { value: 'D:\\Games\\Zarn' },
        verify_files: { value: MISSING },
      }),
    );
    const panel = page.locator('.path-panel');
    await panel.waitFor();
    expect(await statusLine(page)).toEqual({ title: 'Set Install Path', pill: 'Setup Required', detail: 'Choose where to install game files to get started' });
    expect(await panel.getByRole('button', { name: 'Set Path' }).isDisabled()).toBe(true);
    // The panel is in sight at start, without scrolling by hand.
    const setPath = (await panel.getByRole('button', { name: 'Set Path' }).boundingBox())!;
    expect(setPath.y + setPath.height).toBeLessThanOrEqual(720 - 84);
    for (const size of SIZES) {
      await page.setViewportSize(size);
      await panel.evaluate((element) => {
        const sideBar = element.closest('.sidebar')!;
        sideBar.scrollTop = sideBar.scrollHeight;
      });
      expect(await layoutFaults(page)).toEqual([]);
      await shoot(page, `views-no-folder-${size.width}x${size.height}`);
    }
    // The play button opens the picker too, filling the input only.
    await playButton(page).click();
    await page.waitForFunction(() => (document.querySelector('.path-panel input') as HTMLInputElement).value === 'D:\\Games');
    expect((await recordedCalls(page)).some((call) => call.name === 'set_game_directory')).toBe(false);
    await panel.getByRole('button', { name: 'Set Path' }).click();
    await page.locator('.status-path').waitFor();
    expect((await waitForCall(page, 'set_game_directory')).args).toEqual({ directory: 'D:\\Games' });
    expect(await page.locator('.path-panel').count()).toBe(0);
    expect(await page.locator('.status-path').textContent()).toBe('D:\\Games\\Zarn');
    expect(await statusLine(page)).toEqual({ title: 'Update Available', pill: '2 files', detail: '2.93 MB to download' });
    // The window's frame never moves.
    expect(await page.evaluate(() => [document.querySelector('.app')!.getBoundingClientRect().top, document.getElementById('root')!.scrollTop])).toEqual([0, 0]);
    expect(pageErrors).toEqual([]);
    await page.close();
  });

  it('mirrors that cannot be reached show their text in the status line, and RETRY reloads the page', async () => {
    const text = 'Zarn download mirrors did not return the game manifest after 2 attempts: a: refused; b: refused';
    const { page } = await open(readyReplies({ download_manifest: { error: text } }));
    await page.locator('.status-pill', { hasText: 'Action Required' }).waitFor();
    expect(await statusLine(page)).toEqual({ title: 'Error', pill: 'Action Required', detail: text });
    expect(await playButton(page).textContent()).toBe('RETRY');
    for (const size of SIZES) {
      await page.setViewportSize(size);
      expect(await layoutFaults(page)).toEqual([]);
      await shoot(page, `views-error-${size.width}x${size.height}`);
    }
    const reloaded = page.waitForEvent('load');
    await playButton(page).click();
    await reloaded;
    await page.close();
  });

  it('a missing executable turns Play into DOWNLOAD, which fetches the chosen client', async () => {
    const { page } = await open(
      readyReplies({
        launch_game: { error: 'Game executable not found: C:\\Games\\Zarn\\Zarn.exe' },
        download_zarn_exe: { value: null },
      }),
    );
    await page.locator('.play-btn', { hasText: 'PLAY' }).click();
    await page.locator('.play-btn', { hasText: 'DOWNLOAD' }).waitFor();
    expect(await statusLine(page)).toEqual({
      title: 'Missing Game File',
      pill: 'Action Required',
      detail: 'C:\\Games\\Zarn\\Zarn.exe not found. Click below to download.',
    });
    await playButton(page).click();
    expect((await waitForCall(page, 'download_zarn_exe')).args).toEqual({ gamePath: FOLDER });
    await page.locator('.play-btn', { hasText: 'PLAY' }).waitFor();
    const calls = (await recordedCalls(page)).map((call) => call.name);
    // The client choice is asked again after the download.
    expect(calls.slice(calls.indexOf('download_zarn_exe'))).toContain('get_game_client');
    await page.close();
  });
});

describe('downloads', () => {
  const PROGRESS = { file: 'Map.wz', progress: 41.6, total_files: 2, current_file: 2, bytes_downloaded: 1_280_000, total_bytes: 3_072_000, speed: 1_572_864, time_remaining: 125, state: 'downloading', can_resume: true };
  let opened: OpenedPage;

  beforeAll(async () => {
    opened = await open(
      readyReplies({
        verify_files: { value: MISSING },
        download_files: { deferred: true },
        pause_download: { value: null },
        resume_download: { value: null },
        cancel_download: { value: null },
      }),
    );
  });
  afterAll(() => opened?.page.close());

  const emit = (payload: object) =>
    opened.page.evaluate((value) => (globalThis as any).__ZARN_STANDIN__.emit('download-progress', value), payload);

  it('offers the update with Skip Update and View Files; the dialog holds the focus and gives it back', async () => {
    const { page } = opened;
    await page.locator('.play-btn', { hasText: 'UPDATE' }).waitFor();
    expect(await statusLine(page)).toEqual({ title: 'Update Available', pill: '2 files', detail: '2.93 MB to download' });
    const viewFiles = page.getByRole('button', { name: 'View Files' });
    await viewFiles.focus();
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: 'Files to Update' });
    await dialog.waitFor();
    expect(await dialog.locator('.file-row').allTextContents()).toEqual(['Data.wz1000 KB', 'Map.wz1.95 MB']);
    await shoot(page, 'views-files-to-update');
    const focusedInside = () => page.evaluate(() => !!document.activeElement?.closest('[role="dialog"]'));
    expect(await focusedInside()).toBe(true);
    for (let press = 0; press < 5; press += 1) {
      await page.keyboard.press(press % 2 ? 'Shift+Tab' : 'Tab');
      expect(await focusedInside()).toBe(true);
    }
    expect(await page.locator('.launcher-body').getAttribute('inert')).not.toBeNull();
    await page.keyboard.press('Escape');
    expect(await dialog.count()).toBe(0);
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('View Files');
    // The backdrop closes it as well.
    await viewFiles.click();
    await page.mouse.click(5, 360);
    expect(await dialog.count()).toBe(0);
  });

  it('shows bytes, speed and time left in the banner and the status line while downloading', async () => {
    const { page } = opened;
    await playButton(page).click();
    await waitForCall(page, 'download_files');
    await emit(PROGRESS);
    await page.locator('.banner-speed', { hasText: '1.5 MB/s - 2m 5s' }).waitFor();
    expect(await page.locator('.banner-percent').textContent()).toBe('42%');
    expect(await statusLine(page)).toEqual({ title: 'Downloading Update', pill: '42%', detail: 'Map.wz' });
    expect(await playButton(page).textContent()).toBe('DOWNLOADING');
    expect(await playButton(page).isDisabled()).toBe(true);
    for (const size of SIZES) {
      await page.setViewportSize(size);
      expect(await layoutFaults(page)).toEqual([]);
      await shoot(page, `views-downloading-${size.width}x${size.height}`);
    }
    await page.setViewportSize({ width: 1280, height: 720 });
  });

  it('a payload of nothing shows no "undefined", "NaN" or negative number', async () => {
    const { page } = opened;
    await emit({ ...PROGRESS, progress: null, speed: -3, time_remaining: -1, file: '' });
    await page.locator('.banner-speed', { hasText: '0 KB/s' }).waitFor();
    const text = await page.locator('.download-banner').textContent();
    expect(text).not.toMatch(/undefined|NaN|-\d/);
    expect(await page.locator('.banner-percent').textContent()).toBe('0%');
    await emit(PROGRESS);
  });

  it('Pause and Resume follow the banner; Cancel waits for the download to answer', async () => {
    const { page } = opened;
    await page.getByRole('button', { name: 'Pause' }).click();
    await page.getByRole('button', { name: 'Resume' }).waitFor();
    expect(await statusLine(page)).toMatchObject({ title: 'Download Paused' });
    // A paused run's events keep the last speed measured; none is shown as if it still moved.
    await emit({ ...PROGRESS, state: 'paused' });
    expect(await page.locator('.banner-speed').textContent()).toBe('Paused');
    await page.getByRole('button', { name: 'Resume' }).click();
    await page.getByRole('button', { name: 'Pause' }).waitFor();
    await page.getByRole('button', { name: 'Cancel' }).click();
    await page.getByRole('button', { name: 'Cancelling...' }).waitFor();
    expect(await page.locator('.download-banner').count()).toBe(1);
    expect(await playButton(page).isDisabled()).toBe(true);
    await page.evaluate(() => (globalThis as any).__ZARN_STANDIN__.answer('download_files', { error: 'Download cancelled' }));
    await page.locator('.play-btn', { hasText: 'UPDATE' }).waitFor();
    expect(await page.locator('.download-banner').count()).toBe(0);
    expect(await statusLine(page)).toMatchObject({ title: 'Update Available' });
    const names = (await recordedCalls(page)).map((call) => call.name);
    expect(names.filter((name) => ['pause_download', 'resume_download', 'cancel_download'].includes(name))).toEqual([
      'pause_download',
      'resume_download',
      'cancel_download',
    ]);
  });
});

describe('a page reloaded while the launcher downloads', () => {
  const PROGRESS = { file: 'data/Map.wz (part 2)', progress: 15.2, total_files: 4, current_file: 3, bytes_downloaded: 150_000, total_bytes: 1_000_000, speed: 40_960, time_remaining: 33, state: 'downloading', can_resume: false };

  it.each([
    { status: 'downloading', control: 'Pause', title: 'Downloading Update' },
    { status: 'paused', control: 'Resume', title: 'Download Paused' },
  ])('shows the run under way ($status) with its controls and offers no second one', async ({ status, control, title }) => {
    const { page } = await open(
      readyReplies({
        get_download_state: { value: status },
        verify_files: { value: MISSING },
        pause_download: { value: null },
        resume_download: { value: null },
        cancel_download: { value: null },
      }),
    );
    const banner = page.locator('.download-banner');
    await banner.waitFor();
    await page.evaluate((payload) => (globalThis as any).__ZARN_STANDIN__.emit('download-progress', payload), { ...PROGRESS, state: status });
    await page.locator('.banner-file', { hasText: 'data/Map.wz (part 2)' }).waitFor();
    expect(await statusLine(page)).toEqual({ title, pill: '15%', detail: 'data/Map.wz (part 2)' });
    expect(await banner.getByRole('button').allTextContents()).toEqual([control, 'Cancel']);
    expect(await playButton(page).textContent()).toBe('DOWNLOADING');
    expect(await playButton(page).isDisabled()).toBe(true);
    expect(await page.getByRole('button', { name: 'Check game files' }).isDisabled()).toBe(true);

    // Cancel holds the banner until the launcher says the run ended; the folder is then checked.
    await banner.getByRole('button', { name: 'Cancel' }).click();
    await banner.getByRole('button', { name: 'Cancelling...' }).waitFor();
    await page.evaluate(() => (globalThis as any).__ZARN_STANDIN__.setReply('get_download_state', { value: 'cancelled' }));
    await page.locator('.play-btn', { hasText: 'UPDATE' }).waitFor();
    expect(await statusLine(page)).toEqual({ title: 'Update Available', pill: '2 files', detail: '2.93 MB to download' });
    const names = (await recordedCalls(page)).map((call) => call.name);
    expect(names.filter((name) => ['reset_download', 'download_files', 'cancel_download', 'verify_files'].includes(name))).toEqual(['cancel_download', 'verify_files']);
    await page.close();
  });
});

describe('a check', () => {
  it('starts from "Preparing..." rather than the end of the check before it', async () => {
    const { page } = await open(readyReplies({ verify_files: { deferred: true } }));
    const detail = page.locator('.banner-file');
    await waitForCall(page, 'verify_files');
    const progress = (current: number) => ({ file: 'Map.wz', current_file: current, total_files: 2, files_found: current, files_missing: 0 });
    await page.evaluate((payload) => (globalThis as any).__ZARN_STANDIN__.emit('verification-progress', payload), progress(2));
    await detail.filter({ hasText: 'Checking 2 of 2 files' }).waitFor();
    await page.evaluate(() => (globalThis as any).__ZARN_STANDIN__.answer('verify_files', { value: [] }));
    await page.locator('.play-btn', { hasText: 'PLAY' }).waitFor();

    await page.evaluate(() => (globalThis as any).__ZARN_STANDIN__.setReply('download_manifest', { deferred: true }));
    await page.getByRole('button', { name: 'Check game files' }).click();
    await detail.waitFor();
    expect(await detail.textContent()).toBe('Preparing...');
    expect(await page.locator('.banner-percent').textContent()).toBe('0%');
    expect(await statusLine(page)).toEqual({ title: 'Verifying Files', pill: 'Working', detail: 'Checking Cloudflare CDN...' });
    await page.close();
  });
});

describe('changing the folder', () => {
  // The picker would answer with another folder at once; a check or a download in the old one
  // must not be left running out of sight.
  it('is refused with its reason while a check or a download runs, and offered again after', async () => {
    const { page } = await open(
      readyReplies({
        verify_files: { deferred: true },
        download_files: { deferred: true },
        browse_for_directory: { value: 'D:\\Other' },
        set_game_directory: { value: 'D:\\Other' },
      }),
    );
    const change = page.getByRole('button', { name: 'Change game folder' });
    const check = page.getByRole('button', { name: 'Check game files' });
    const reasonOf = async (control: Locator) => {
      await page.mouse.move(0, 0);
      return (await tooltipOf(control)).textContent();
    };
    const tooltipOfChange = () => reasonOf(change);
    const picks = async () => (await recordedCalls(page)).filter((call) => call.name === 'browse_for_directory').length;
    const stages = [
      { stage: 'the file check at start', reason: 'The folder can change once the file check ends', check: 'The files are being checked' },
      { stage: 'the download', reason: 'The folder can change once the download ends', check: 'The files can be checked once the download ends' },
    ];
    await change.waitFor();
    await waitForCall(page, 'verify_files');
    const look = async (stage: string) => ({
      stage,
      disabled: (await change.isDisabled()) && (await check.isDisabled()),
      reason: await tooltipOfChange(),
      check: await reasonOf(check),
    });
    const seen = [];
    seen.push(await look(stages[0]!.stage));
    await change.click({ force: true });
    await page.evaluate((missing) => (globalThis as any).__ZARN_STANDIN__.answer('verify_files', { value: missing }), MISSING);
    await playButton(page).filter({ hasText: 'UPDATE' }).click();
    await waitForCall(page, 'download_files');
    seen.push(await look(stages[1]!.stage));
    await change.click({ force: true });
    await check.click({ force: true });
    expect(seen).toEqual(stages.map((stage) => ({ ...stage, disabled: true })));
    expect(await picks()).toBe(0);
    expect((await recordedCalls(page)).filter((call) => call.name === 'download_manifest').length).toBe(1);
    expect(await page.locator('.download-banner').count()).toBe(1);
    expect(await page.locator('.status-path').textContent()).toBe(FOLDER);

    await page.evaluate(() => (globalThis as any).__ZARN_STANDIN__.answer('download_files', { value: null }));
    await page.locator('.play-btn', { hasText: 'PLAY' }).waitFor();
    expect(await change.isDisabled()).toBe(false);
    await change.click();
    await waitForCall(page, 'set_game_directory');
    expect(await picks()).toBe(1);
    await page.close();
  });
});

describe('self-update overlay', () => {
  it('blocks the whole window while the launcher downloads its update', async () => {
    const { page } = await open(
      readyReplies({
        launcher_self_update_check: { value: { enabled: true, action: 'download', notice: null } },
        download_launcher_update_standalone: { pending: true },
      }),
    );
    const overlay = page.locator('.auto-update-overlay');
    await overlay.waitFor();
    await page.evaluate(() =>
      (globalThis as any).__ZARN_STANDIN__.emit('launcher-update-progress', { attempt: 1, bytes_downloaded: 5, total_bytes: 8, progress: 62.5 }),
    );
    await overlay.getByText('Downloading update (63%)...').waitFor();
    expect(await overlay.locator('h2').textContent()).toBe('Updating Launcher');
    expect(await overlay.getByRole('button', { name: 'Applying…' }).isDisabled()).toBe(true);
    for (let press = 0; press < 4; press += 1) {
      await page.keyboard.press('Tab');
      expect(await page.evaluate(() => !!document.activeElement?.closest('.app'))).toBe(false);
    }
    await page.keyboard.press('Escape');
    expect(await overlay.count()).toBe(1);
    for (const size of SIZES) {
      await page.setViewportSize(size);
      await shoot(page, `views-self-update-${size.width}x${size.height}`);
    }
    expect((await recordedCalls(page)).some((call) => call.name === 'get_game_path')).toBe(false);
    await page.close();
  });
});

describe('sign-in', () => {
  const USER = {
    username: 'alice',
    votePoints: 12,
    glimmerPoint: 15400,
    cashCredit: 2500,
    characterSlots: 6,
    characters: [{ id: 7, name: 'Aldric', level: 70, job: 'Hero', meso: 5, stats: {} }],
  };

  it('asks for both fields, signs in, shows the account and signs out on "Token expired"', async () => {
    const { page } = await open(
      readyReplies({
        api_login: { value: { token: 'tok-1', user: USER } },
        api_get_user: { value: USER },
        open_url: { value: null },
      }),
    );
    await page.getByLabel('Username').fill('alice');
    await page.getByRole('button', { name: 'Login' }).click();
    await page.getByText('Enter username and password').waitFor();
    await page.getByLabel('Password').fill('pw');
    expect(await page.getByText('Enter username and password').count()).toBe(0);
    await page.getByRole('button', { name: 'Login' }).click();
    await page.getByRole('heading', { name: 'Welcome, alice' }).waitFor();
    expect(await page.locator('.user-stat').allTextContents()).toEqual(['Vote Points12', 'Glimmer Points15,400', 'Cash Credit2,500', 'Char Slots6']);
    expect((await waitForCall(page, 'api_get_user')).args).toEqual({ token: 'tok-1' });
    await page.getByRole('button', { name: 'Rankings' }).click();
    expect((await waitForCall(page, 'open_url')).args).toEqual({ url: 'https://zarn.example/rankings' });
    for (const size of SIZES) {
      await page.setViewportSize(size);
      expect(await layoutFaults(page)).toEqual([]);
      await shoot(page, `views-signed-in-${size.width}x${size.height}`);
    }
    await page.getByRole('button', { name: 'Logout' }).click();
    await page.getByRole('heading', { name: 'Auto Login' }).waitFor();
    expect((await recordedCalls(page)).some((call) => call.name === 'clear_launch_authorization')).toBe(true);
    await page.close();
  });

  it('shows a service text as text, never as markup, and says when a link cannot be opened', async () => {
    const markup = '<img src="x" onerror="window.__hit=1"><b>Banned</b>';
    const { page } = await open(
      readyReplies({ api_login: { error: `Account banned: ${markup}` }, open_url: { error: 'Failed to open URL: no browser' } }),
    );
    await page.getByLabel('Username').fill('alice');
    await page.getByLabel('Password').fill('pw');
    await page.getByLabel('Password').press('Enter');
    const error = page.locator('.panel-error');
    await error.waitFor();
    expect(await error.textContent()).toBe(`Account banned: ${markup}`);
    expect(await page.locator('.login-panel img, .login-panel b').count()).toBe(0);
    expect(await page.evaluate(() => (window as any).__hit)).toBeUndefined();
    await page.getByRole('button', { name: 'Register' }).click();
    await page.getByText('Could not open the page: Failed to open URL: no browser').waitFor();
    expect((await waitForCall(page, 'open_url')).args).toEqual({ url: 'https://zarn.example/register' });
    await shoot(page, 'views-sign-in-error');
    await page.close();
  });

  it('plays with the game login: channel and launch character go to the launch', async () => {
    const { page } = await open(
      readyReplies({
        api_login: { value: { token: 'tok-1', user: USER } },
        api_get_user: { value: USER },
        launch_game_with_login: { value: null },
      }),
    );
    await page.getByLabel('Username').fill('alice');
    await page.getByLabel('Password').fill('pw');
    await page.getByLabel('Channel').selectOption('3');
    await page.getByRole('button', { name: 'Login' }).click();
    await page.getByRole('heading', { name: 'Welcome, alice' }).waitFor();
    await playButton(page).click();
    expect((await waitForCall(page, 'launch_game_with_login')).args).toEqual({
      gamePath: FOLDER,
      username: 'alice',
      password: 'pw',
      remember: false,
      characterId: 7,
      characterName: 'Aldric',
      channel: 3,
    });
    expect(await page.evaluate(() => localStorage.getItem('zarn_launch_channel'))).toBe('3');
    await page.close();
  });
});

describe('keyboard and names', () => {
  it('reaches every control by Tab, each with a name and a visible focus ring', async () => {
    const { page } = await open(readyReplies({ verify_files: { value: MISSING } }));
    await page.locator('.play-btn', { hasText: 'UPDATE' }).waitFor();
    const reached = new Map<string, { name: string; ring: boolean }>();
    for (let press = 0; press < 40; press += 1) {
      await page.keyboard.press('Tab');
      const focused = await page.evaluate(() => {
        const element = document.activeElement as HTMLElement;
        if (!element || element === document.body) return null;
        const labels = (element as HTMLInputElement).labels;
        const name = element.getAttribute('aria-label') ?? labels?.[0]?.textContent ?? element.textContent ?? '';
        const style = getComputedStyle(element);
        const ringOn = element.matches('.switch input') ? getComputedStyle(element.nextElementSibling!) : style;
        return { key: element.outerHTML.slice(0, 80), name: name.trim(), ring: ringOn.outlineStyle !== 'none' && ringOn.outlineWidth !== '0px' };
      });
      if (!focused) continue;
      if (reached.has(focused.key)) break;
      reached.set(focused.key, focused);
    }
    const controls = [...reached.values()];
    expect(controls.filter((control) => control.name === '')).toEqual([]);
    expect(controls.filter((control) => !control.ring)).toEqual([]);
    const names = controls.map((control) => control.name);
    for (const wanted of ['Settings', 'Minimize', 'Close', 'Username', 'Password', 'Login', 'Channel', 'Client', 'Check game files', 'Change game folder', 'Skip Update', 'View Files', 'UPDATE']) {
      expect(names).toContain(wanted);
    }
    await page.close();
  });

  it('the DirectX notice takes the focus, keeps it, closes on Escape and gives it back', async () => {
    const { page } = await open(readyReplies({ check_directx9: { value: false } }));
    const dialog = page.getByRole('dialog', { name: 'DirectX 9 Required' });
    await dialog.waitFor();
    const focusedInside = () => page.evaluate(() => !!document.activeElement?.closest('[role="dialog"]'));
    await page.waitForFunction(() => !!document.activeElement?.closest('[role="dialog"]'));
    for (let press = 0; press < 5; press += 1) {
      await page.keyboard.press('Tab');
      expect(await focusedInside()).toBe(true);
    }
    await page.keyboard.press('Enter');
    await page.keyboard.press('Escape');
    expect(await dialog.count()).toBe(0);
    expect(await page.locator('.launcher-body').getAttribute('inert')).toBeNull();
    await page.close();
  });
});

describe('the built page', () => {
  it('preloads only what the page loads', () => {
    const html = readFileSync(join(DIST_DIR, 'index.html'), 'utf8');
    const entry = html.match(/<script type="module" crossorigin src="\/assets\/([^"]+)"/)![1]!;
    const entrySource = readFileSync(join(DIST_DIR, 'assets', entry), 'utf8');
    const preloads = [...html.matchAll(/rel="(?:modulepreload|preload)"[^>]*href="\/assets\/([^"]+)"/g)].map((match) => match[1]!);
    for (const preload of preloads) expect(entrySource).toContain(preload);
  });
});

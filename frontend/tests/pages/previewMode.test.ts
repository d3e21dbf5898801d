// The main window's page in a plain browser: no shell bridge, so preview mode, which only a
// development build of the pages carries.
import { mkdirSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { DIST_DIR, SCREENSHOT_DIR, openPage, usePageBrowser } from '../support/pageHarness';

const pages = usePageBrowser({ preview: true });
const embedded = usePageBrowser();

describe('the embedded pages', () => {
  it('carry none of the preview', async () => {
    const scripts = readdirSync(join(DIST_DIR, 'assets')).filter((name) => name.endsWith('.js'));
    expect(scripts.length).toBeGreaterThan(0);
    for (const name of scripts) {
      const text = readFileSync(join(DIST_DIR, 'assets', name), 'utf8');
      for (const mark of ['Debug Panel', 'mock-1.0']) expect(text, name).not.toContain(mark);
    }
    const opened = await openPage(embedded.browser, embedded.server);
    expect(await opened.page.locator('.debug-panel').count()).toBe(0);
    await opened.page.close();
  });
});

describe('preview mode', () => {
  it('shows the Debug Panel at the bottom left and no DirectX dialog', async () => {
    const { page, pageErrors } = await openPage(pages.browser, pages.server);
    const panel = page.getByRole('region', { name: 'Debug Panel' });
    const placement = await panel.evaluate((element) => {
      const style = getComputedStyle(element);
      return { position: style.position, left: style.left, bottom: style.bottom };
    });
    expect(placement).toEqual({ position: 'fixed', left: '10px', bottom: '60px' });
    expect(await panel.getByRole('button').allTextContents()).toEqual([
      'Needs Update',
      'Ready to Play',
      'Server Offline',
      'Server Online',
    ]);
    await page.evaluate(() => document.fonts.ready);
    expect(await page.getByRole('dialog').count()).toBe(0);
    // A production build never frames the preview page.
    expect(await page.evaluate(() => document.documentElement.classList.contains('browser-mock'))).toBe(false);
    expect(pageErrors).toEqual([]);
    mkdirSync(SCREENSHOT_DIR, { recursive: true });
    await page.screenshot({ path: join(SCREENSHOT_DIR, 'preview-1280x720.png') });
    await page.close();
  });

  it.each([
    { button: 'Needs Update', before: {}, key: 'mock_has_updates', after: 'true' },
    { button: 'Ready to Play', before: { mock_has_updates: 'true' }, key: 'mock_has_updates', after: 'false' },
    { button: 'Server Offline', before: {}, key: 'mock_server_offline', after: 'true' },
    { button: 'Server Online', before: { mock_server_offline: 'true' }, key: 'mock_server_offline', after: null },
  ])('"$button" sets $key to $after and reloads the page', async ({ button, before, key, after }) => {
    const { page } = await openPage(pages.browser, pages.server, { storage: before as Record<string, string> });
    const reloaded = page.waitForEvent('load');
    await page.getByRole('button', { name: button }).click();
    await reloaded;
    await page.waitForSelector('.debug-panel');
    expect(await page.evaluate((wanted) => localStorage.getItem(wanted), key)).toBe(after);
    await page.close();
  });

  it('signs in and downloads with no native side and no network', async () => {
    const { page, pageErrors } = await openPage(pages.browser, pages.server, { storage: { mock_has_updates: 'true' } });
    await page.locator('.play-btn', { hasText: 'UPDATE' }).waitFor();
    expect(await page.locator('.status-title').textContent()).toBe('Update Available');
    await page.getByLabel('Username').fill('tester');
    await page.getByLabel('Password').fill('anything');
    await page.getByRole('button', { name: 'Login' }).click();
    await page.getByRole('heading', { name: 'Welcome, tester' }).waitFor();
    await page.locator('.play-btn').click();
    const percent = page.locator('.banner-percent');
    await percent.waitFor();
    await page.waitForFunction(() => parseInt(document.querySelector('.banner-percent')?.textContent ?? '0', 10) > 0);
    await page.screenshot({ path: join(SCREENSHOT_DIR, 'preview-downloading.png') });
    await page.locator('.status-pill', { hasText: 'Verified' }).waitFor({ timeout: 10_000 });
    expect(await page.locator('.status-title').textContent()).toBe('Zarn vmock-1.0');
    expect(await page.locator('.download-banner').count()).toBe(0);
    expect(pageErrors).toEqual([]);
    expect(pages.browser.refused).toEqual([]);
    await page.close();
  });

  it('the window buttons only log that they cannot act', async () => {
    const opened = await openPage(pages.browser, pages.server);
    await opened.page.getByRole('button', { name: 'Minimize' }).click();
    await opened.page.getByRole('button', { name: 'Close' }).click();
    await opened.page.getByRole('button', { name: 'Settings' }).click();
    await opened.page.waitForFunction(() => document.readyState === 'complete');
    await opened.page.evaluate(() => new Promise((done) => setTimeout(done, 0)));
    expect(opened.console).toEqual(
      expect.arrayContaining([
        'Minimize failed: Minimize is not available in preview mode',
        'Failed to open settings: open_settings_window is not available in preview mode',
      ]),
    );
    expect(opened.pageErrors).toEqual([]);
    expect(pages.browser.refused).toEqual([]);
    await opened.page.close();
  });
});

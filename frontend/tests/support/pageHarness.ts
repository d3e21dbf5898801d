// Serves the built pages over loopback and drives them in headless Chromium from Debian. Every
// request that is not for our own server is refused and remembered, so a test can show that no
// request leaves the machine.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve } from 'node:path';
import { chromium, type BrowserContext, type Locator, type Page } from 'playwright-core';
import { build } from 'vite';
import { afterAll, beforeAll } from 'vitest';

const FRONTEND_DIR = resolve(import.meta.dirname, '../..');
export const DIST_DIR = join(FRONTEND_DIR, 'dist');
const STAND_IN_SCRIPT = readFileSync(resolve(import.meta.dirname, 'stand-in-bridge.js'), 'utf8');

const MIME_TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
  '.svg': 'image/svg+xml',
};

export interface StaticServer {
  origin: string;
  close(): Promise<void>;
}

export async function serveDist(folder: string = DIST_DIR): Promise<StaticServer> {
  if (!existsSync(join(folder, 'index.html'))) {
    throw new Error(`${folder} holds no built front end; build it first (cmake --build, or npx vite build)`);
  }
  const server: Server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url ?? '/', 'http://localhost').pathname);
    const file = normalize(join(folder, path === '/' ? 'index.html' : path));
    if (!file.startsWith(folder) || !existsSync(file) || !statSync(file).isFile()) {
      response.writeHead(404, { 'content-type': 'text/plain' }).end('not found');
      return;
    }
    response.writeHead(200, { 'content-type': MIME_TYPES[extname(file)] ?? 'application/octet-stream' });
    response.end(readFileSync(file));
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  const address = server.address();
  if (!address || typeof address === 'string') throw new Error('no server address');
  return {
    origin: `http://127.0.0.1:${address.port}`,
    close: () => new Promise((done) => server.close(() => done())),
  };
}

export interface Browser {
  context: BrowserContext;
  // Requests that were refused because they would have left the machine.
  refused: string[];
  close(): Promise<void>;
}

const CHROMIUM_FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// `locale` is the page's language (and the script engine's), American English without it.
export async function launchChromium(server: StaticServer, locale?: string): Promise<Browser> {
  const profile = mkdtempSync(join(tmpdir(), 'zarn-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_FLAGS,
    locale,
    // The page draws its own scroll bars, and a test of a small window looks for them.
    ignoreDefaultArgs: ['--hide-scrollbars'],
    viewport: { width: 1280, height: 720 },
  });
  const refused: string[] = [];
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (url.startsWith(`${server.origin}/`)) return route.continue();
    refused.push(url);
    return route.abort('blockedbyclient');
  });
  return {
    context,
    refused,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

export type Reply =
  | { value: unknown }
  | { error: string }
  | { pending: true }
  | { deferred: true }
  | { byArg: string; cases: Record<string, Reply>; otherwise?: Reply };

export interface StandInConfig {
  label?: string;
  replies?: Record<string, Reply>;
  windowFailures?: Partial<Record<'minimize' | 'close' | 'startDragging' | 'center', string>>;
}

export interface OpenOptions {
  // The stand-in native side; without it the page runs in preview mode.
  standIn?: StandInConfig;
  // Local settings in place before the page loads.
  storage?: Record<string, string>;
  viewport?: { width: number; height: number };
  path?: string;
}

export interface OpenedPage {
  page: Page;
  console: string[];
  pageErrors: string[];
}

// Opens a page of the built front end with fresh local settings.
export async function openPage(browser: Browser, server: StaticServer, options: OpenOptions = {}): Promise<OpenedPage> {
  const page = await browser.context.newPage();
  if (options.viewport) await page.setViewportSize(options.viewport);
  const consoleLines: string[] = [];
  const pageErrors: string[] = [];
  page.on('console', (message) => consoleLines.push(message.text()));
  page.on('pageerror', (error) => pageErrors.push(error.message));
  // The profile is shared by the tests of one file: start each page from empty storage.
  await page.goto(`${server.origin}/__blank`);
  await page.evaluate((entries) => {
    localStorage.clear();
    for (const [key, value] of entries) localStorage.setItem(key, value);
  }, Object.entries(options.storage ?? {}));
  if (options.standIn) {
    await page.addInitScript({
      content: `${STAND_IN_SCRIPT}\nglobalThis.__installZarnStandIn(${JSON.stringify(options.standIn)});`,
    });
  }
  await page.goto(`${server.origin}${options.path ?? '/index.html'}`);
  await page.waitForSelector(options.path === '/settings.html' ? '.settings-window' : '.app');
  return { page, console: consoleLines, pageErrors };
}

export interface RecordedCall {
  name: string;
  args: Record<string, unknown>;
}

export function recordedCalls(page: Page): Promise<RecordedCall[]> {
  return page.evaluate(() => (globalThis as unknown as { __ZARN_STANDIN__: { calls: RecordedCall[] } }).__ZARN_STANDIN__.calls);
}

export function recordedWindowCalls(page: Page): Promise<string[]> {
  return page.evaluate(() => (globalThis as unknown as { __ZARN_STANDIN__: { windowCalls: string[] } }).__ZARN_STANDIN__.windowCalls);
}

// Waits until the page has recorded a call of the command.
export async function waitForCall(page: Page, name: string): Promise<RecordedCall> {
  await page.waitForFunction(
    (wanted) =>
      (globalThis as unknown as { __ZARN_STANDIN__: { calls: { name: string }[] } }).__ZARN_STANDIN__.calls.some(
        (call) => call.name === wanted,
      ),
    name,
  );
  const calls = await recordedCalls(page);
  return calls.find((call) => call.name === name)!;
}

// Waits for a console line that begins with the text; a line logged earlier counts.
export async function waitForConsole(opened: OpenedPage, start: string): Promise<string> {
  for (;;) {
    const line = opened.console.find((text) => text.startsWith(start));
    if (line) return line;
    await opened.page.waitForEvent('console');
  }
}

// Hovers the element and gives the tooltip it then shows, once the element (or the control it
// is part of) names it as its description.
export async function tooltipOf(element: Locator): Promise<Locator> {
  await element.hover();
  const trigger = await element.elementHandle();
  const id = await element.page().waitForFunction(
    (node) =>
      node
        ?.closest('[aria-describedby]')
        ?.getAttribute('aria-describedby')
        ?.split(' ')
        .find((name) => document.getElementById(name)?.getAttribute('role') === 'tooltip'),
    trigger,
  );
  return element.page().locator(`[id="${await id.jsonValue()}"]`);
}

export const SCREENSHOT_DIR = process.env.ZARN_SCREENSHOT_DIR ?? join(tmpdir(), 'zarn-screenshots');

// The pages built for production in mode "preview", with the preview's stand-ins, into a new
// folder.
export async function buildPreviewPages(): Promise<string> {
  const outDir = mkdtempSync(join(tmpdir(), 'zarn-preview-pages-'));
  // Vitest runs with NODE_ENV "test", which would make this a development build.
  const nodeEnv = process.env.NODE_ENV;
  process.env.NODE_ENV = 'production';
  try {
    await build({ root: FRONTEND_DIR, mode: 'preview', logLevel: 'warn', build: { outDir, emptyOutDir: true } });
  } finally {
    if (nodeEnv === undefined) delete process.env.NODE_ENV;
    else process.env.NODE_ENV = nodeEnv;
  }
  return outDir;
}

// One served dist (the embedded pages, or with `preview` a preview build) and one browser for the
// whole file, closed after its last test.
export function usePageBrowser(options: { preview?: boolean; locale?: string } = {}): { readonly browser: Browser; readonly server: StaticServer } {
  let server: StaticServer | undefined;
  let browser: Browser | undefined;
  let previewPages: string | undefined;
  beforeAll(async () => {
    if (options.preview) previewPages = await buildPreviewPages();
    server = await serveDist(previewPages);
    browser = await launchChromium(server, options.locale);
    mkdirSync(SCREENSHOT_DIR, { recursive: true });
  }, 180_000);
  afterAll(async () => {
    await browser?.close();
    await server?.close();
    if (previewPages) rmSync(previewPages, { recursive: true, force: true });
  });
  return {
    get browser() {
      if (!browser) throw new Error('the browser starts before the first test');
      return browser;
    },
    get server() {
      if (!server) throw new Error('the page server starts before the first test');
      return server;
    },
  };
}

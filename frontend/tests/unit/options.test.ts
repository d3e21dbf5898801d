import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PublicServerEntry } from '../../src/bridge/records';
import { requestExclusion } from '../../src/options/antivirus';
import { chatModeLabel, defaultGameOptions, fullscreenOptions } from '../../src/options/gameOptions';
import { PING_INTERVAL_MS, PingMonitor, type PingMap } from '../../src/options/pingMonitor';
import { customResolutionButton, deviceScreenSize, matchingPreset } from '../../src/options/resolutions';
import { FALLBACK_SERVER, catalogServers, displayEntry, menuEntries, probeableServers, sameServerList } from '../../src/options/serverList';
import { barsFromLatency, serverSignal, signalLevel, signalTooltip, type Ping } from '../../src/options/signal';
import { MemoryStorage, installStandIn, removeStandIn, settle } from '../support/unitBridge';

afterEach(() => {
  removeStandIn();
  vi.useRealTimers();
});

const server = (id: number, kind: PublicServerEntry['kind'], probe = true): PublicServerEntry => ({
  id,
  kind,
  label: `${kind} ${id}`,
  short: `S${id}`,
  description: `server ${id}`,
  probe,
});

describe('signal bars', () => {
  it.each<[number | null, number, string, string]>([
    [null, 0, 'dead', 'Offline'],
    [-1, 0, 'dead', 'Offline'],
    [0, 4, 'strong', 'Excellent'],
    [250, 4, 'strong', 'Excellent'],
    [251, 3, 'good', 'Good'],
    [500, 3, 'good', 'Good'],
    [501, 2, 'fair', 'Fair'],
    [600, 2, 'fair', 'Fair'],
    [60_000, 2, 'fair', 'Fair'],
  ])('a latency of %s ms shows %i bars (%s, %s)', (latency, bars, level, tooltip) => {
    expect(barsFromLatency(latency)).toBe(bars);
    expect(signalLevel(bars)).toBe(level);
    expect(signalTooltip(bars, false)).toBe(tooltip);
  });

  it('one bar reads "Poor" but never comes from a latency; checking hides the count', () => {
    expect(signalTooltip(1, false)).toBe('Poor');
    expect(signalLevel(1)).toBe('weak');
    const fromLatencies = new Set(Array.from({ length: 2000 }, (_, ms) => barsFromLatency(ms)));
    expect(fromLatencies.has(1)).toBe(false);
    expect(signalTooltip(4, true)).toBe('Checking...');
  });

  it('a server without a measurement is checking only when it may be probed', () => {
    const pings = new Map<number, Ping>([[12, { latency: 40, checking: false }]]);
    expect(serverSignal(pings, { id: 12, probe: true })).toEqual({ latency: 40, checking: false });
    expect(serverSignal(pings, { id: 23, probe: true })).toEqual({ latency: null, checking: true });
    expect(serverSignal(pings, { id: 0, probe: false })).toEqual({ latency: null, checking: false });
  });
});

describe('resolutions', () => {
  it.each([
    { size: { width: 1280, height: 720 }, fullscreen: false, preset: '720p', button: { label: 'More', active: false } },
    { size: { width: 3840, height: 2160 }, fullscreen: false, preset: '4K', button: { label: 'More', active: false } },
    { size: { width: 2560, height: 1080 }, fullscreen: false, preset: null, button: { label: '2560x1080', active: true } },
    { size: { width: 2560, height: 1080 }, fullscreen: true, preset: null, button: { label: 'More', active: false } },
    { size: { width: 1920, height: 1200 }, fullscreen: false, preset: null, button: { label: '1920x1200', active: true } },
  ])('$size.width x $size.height, fullscreen $fullscreen', ({ size, fullscreen, preset, button }) => {
    expect(matchingPreset(size)).toBe(preset);
    expect(customResolutionButton(size, fullscreen)).toEqual(button);
  });

  it.each([
    [{ width: 1920, height: 1080 }, 1, { width: 1920, height: 1080 }],
    [{ width: 1536, height: 864 }, 1.25, { width: 1920, height: 1080 }],
    [{ width: 1366, height: 768 }, 1.5, { width: 2049, height: 1152 }],
    [{ width: 1280, height: 720 }, 0, { width: 1280, height: 720 }],
    [{ width: 1280, height: 720 }, Number.NaN, { width: 1280, height: 720 }],
  ])('the screen %o at ratio %d is %o in device pixels', (screen, ratio, device) => {
    expect(deviceScreenSize(screen, ratio)).toEqual(device);
  });

  it('fullscreen saves the screen size and turns viewports off', () => {
    const options = { chat_mode: 1, enable_quick_slots: false, enable_viewports: true, width: 1280, height: 720 };
    expect(fullscreenOptions(options, { width: 2560, height: 1440 })).toEqual({
      chat_mode: 1,
      enable_quick_slots: false,
      enable_viewports: false,
      width: 2560,
      height: 1440,
    });
  });
});

describe('default options', () => {
  it.each([
    [{}, 1280, 720],
    [{ zarn_resolution_width: '2560', zarn_resolution_height: '1080' }, 2560, 1080],
    [{ zarn_resolution_width: '0', zarn_resolution_height: '-5' }, 1280, 720],
    [{ zarn_resolution_width: '19e2', zarn_resolution_height: '1080.5' }, 1280, 720],
  ])('with %o the size is %i x %i', (stored, width, height) => {
    expect(defaultGameOptions(new MemoryStorage(stored))).toEqual({
      chat_mode: 0,
      enable_quick_slots: true,
      enable_viewports: false,
      width,
      height,
    });
  });

  it('names the chat modes', () => {
    expect([1, 0, 2].map(chatModeLabel)).toEqual(['Modern Chat', 'Classic Chat', 'Classic Chat']);
  });
});

describe('server list', () => {
  const catalog = [server(0, 'main', false), server(12, 'proxy'), server(23, 'secondary'), server(30, 'proxy'), server(0, 'proxy')];

  it('an empty catalog shows the single main entry', () => {
    expect(catalogServers([])).toEqual([FALLBACK_SERVER]);
    expect(catalogServers(null)).toEqual([FALLBACK_SERVER]);
  });

  it('compares lists entry by entry in all six fields', () => {
    const copy = catalog.map((entry) => ({ ...entry }));
    expect(sameServerList(catalog, copy)).toBe(true);
    copy[1] = { ...copy[1], short: 'other' };
    expect(sameServerList(catalog, copy)).toBe(false);
    expect(sameServerList(catalog, catalog.slice(1))).toBe(false);
  });

  it.each([
    [5, 'Test (Dev)', 'Test (Dev)', 'Developer test server'],
    [6, 'Local (Dev)', 'Local (Dev)', 'Local development server'],
    [99, 'Server 99', 'Srv 99', ''],
  ])('selection %i outside the catalog shows as %s', (id, label, short, description) => {
    expect(displayEntry(catalog, id)).toEqual({ id, kind: 'development', label, short, description, probe: false });
  });

  it('probes only probeable entries other than 0', () => {
    expect(probeableServers(catalog).map((entry) => entry.id)).toEqual([12, 23, 30]);
  });

  it('puts main and secondary first and leaves offline proxies out', () => {
    const pings = new Map<number, Ping>([
      [12, { latency: null, checking: false }],
      [23, { latency: null, checking: false }],
      [30, { latency: 80, checking: false }],
    ]);
    expect(menuEntries(catalog, pings).map((entry) => `${entry.kind} ${entry.id}`)).toEqual([
      'main 0',
      'secondary 23',
      'proxy 30',
      // No measurement yet for this one: it is checking, so it stays.
      'proxy 0',
    ]);
  });
});

describe('antivirus exclusion', () => {
  it.each([
    [{ value: 'Exclusion added successfully.' }, { ok: true, text: 'Exclusion added successfully.' }],
    [{ error: 'Administrator permission was denied.' }, { ok: false, text: 'Administrator permission was denied.' }],
    [{ error: '' }, { ok: false, text: 'Failed to add exclusion.' }],
  ])('%o answers %o', async (reply, outcome) => {
    const standIn = installStandIn({ replies: { add_antivirus_exclusion: reply } });
    expect(await requestExclusion('C:\\Games\\Zarn')).toEqual(outcome);
    expect(standIn.calls).toEqual([{ name: 'add_antivirus_exclusion', args: { gamePath: 'C:\\Games\\Zarn' } }]);
  });
});

describe('ping monitor', () => {
  const PROXY = server(12, 'proxy');
  const SECONDARY = server(23, 'secondary');
  let published: PingMap[];
  let monitor: PingMonitor;
  const last = () => Object.fromEntries(published.at(-1)!);

  beforeEach(() => {
    published = [];
    monitor = new PingMonitor((pings) => published.push(pings));
  });
  afterEach(() => monitor.stop());

  it('probes every server at once and shows each latency as it arrives', async () => {
    const standIn = installStandIn({ replies: { ping_server: { deferred: true } } });
    monitor.watch('C:\\Games\\Zarn', [PROXY, SECONDARY]);
    expect(last()).toEqual({ 12: { latency: null, checking: true }, 23: { latency: null, checking: true } });
    await settle();
    expect(standIn.calls.map((call) => call.args)).toEqual([
      { gamePath: 'C:\\Games\\Zarn', server: 12 },
      { gamePath: 'C:\\Games\\Zarn', server: 23 },
    ]);
    standIn.answer('ping_server', { value: 310 });
    await settle();
    expect(last()[12]).toEqual({ latency: 310, checking: false });
    expect(last()[23].checking).toBe(true);
    standIn.answer('ping_server', { error: 'Ping task failed: gone' });
    await settle();
    expect(last()).toEqual({ 12: { latency: 310, checking: false }, 23: { latency: null, checking: false } });
  });

  it('drops a reply that arrives after the server list changed', async () => {
    const standIn = installStandIn({ replies: { ping_server: { deferred: true } } });
    monitor.watch('C:\\Games\\Zarn', [PROXY]);
    await settle();
    // Selection 12 is now another server: the latency measured for the old one is not its.
    const renamed = { ...PROXY, label: 'Proxy Tokyo' };
    monitor.watch('C:\\Games\\Zarn', [renamed]);
    await settle();
    expect(standIn.waiting('ping_server')).toBe(2);
    standIn.answer('ping_server', { value: 20 });
    await settle();
    expect(last()).toEqual({ 12: { latency: null, checking: true } });
    standIn.answer('ping_server', { value: 180 });
    await settle();
    expect(last()).toEqual({ 12: { latency: 180, checking: false } });
  });

  it('drops replies for a folder that is no longer the game folder and stops without one', async () => {
    const standIn = installStandIn({ replies: { ping_server: { deferred: true } } });
    monitor.watch('D:\\Old', [PROXY]);
    await settle();
    monitor.watch(null, [PROXY]);
    standIn.answer('ping_server', { value: 20 });
    await settle();
    expect(last()).toEqual({});
    expect(standIn.calls.length).toBe(1);
  });

  it('repeats every 20 s, one pass at a time, and an offline server stays offline while checked', async () => {
    vi.useFakeTimers();
    const standIn = installStandIn({
      replies: { ping_server: { byArg: 'server', cases: { '12': { value: 90 }, '23': { value: null } } } },
    });
    monitor.watch('C:\\Games\\Zarn', [PROXY, SECONDARY]);
    await vi.advanceTimersByTimeAsync(0);
    expect(standIn.calls.length).toBe(2);
    standIn.setReply('ping_server', { deferred: true });
    await vi.advanceTimersByTimeAsync(PING_INTERVAL_MS);
    expect(standIn.calls.length).toBe(4);
    expect(last()).toEqual({ 12: { latency: 90, checking: true }, 23: { latency: null, checking: false } });
    // A pass still waiting for its replies keeps the next one from starting.
    await vi.advanceTimersByTimeAsync(PING_INTERVAL_MS);
    expect(standIn.calls.length).toBe(4);
    standIn.answer('ping_server', { value: 95 });
    standIn.answer('ping_server', { value: 120 });
    await vi.advanceTimersByTimeAsync(PING_INTERVAL_MS);
    expect(standIn.calls.length).toBe(6);
  });
});

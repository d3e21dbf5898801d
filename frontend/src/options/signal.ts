// How a measured latency reads as signal bars.

export type SignalLevel = 'strong' | 'good' | 'fair' | 'weak' | 'dead';

export interface Ping {
  latency: number | null;
  checking: boolean;
}

export type Pings = ReadonlyMap<number, Ping>;

// One bar ("Poor") is never the result of a measurement: a slow server still shows two.
export function barsFromLatency(latency: number | null): number {
  if (latency === null || latency < 0) return 0;
  if (latency <= 250) return 4;
  if (latency <= 500) return 3;
  return 2;
}

const LEVELS: readonly SignalLevel[] = ['dead', 'weak', 'fair', 'good', 'strong'];
const WORDS: readonly string[] = ['Offline', 'Poor', 'Fair', 'Good', 'Excellent'];

function clampBars(bars: number): number {
  return Math.max(0, Math.min(4, Math.trunc(bars)));
}

export function signalLevel(bars: number): SignalLevel {
  return LEVELS[clampBars(bars)];
}

export function signalTooltip(bars: number, checking: boolean): string {
  return checking ? 'Checking...' : WORDS[clampBars(bars)];
}

// What the views show for a server: its measurement, or "checking" while one is due.
export function serverSignal(pings: Pings, server: { id: number; probe: boolean }): Ping {
  return pings.get(server.id) ?? { latency: null, checking: server.probe };
}

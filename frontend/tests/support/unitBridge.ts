// Unit tests run in Node: the page's window is the global object, the stand-in native side is
// the same script the page tests inject, and local storage is an in-memory map.
import { vi } from 'vitest';
import './stand-in-bridge.js';
import { setPreviewBridge } from '../../src/bridge/bridge';
import { previewBridge } from '../../src/preview/previewBridge';
import type { Reply, StandInConfig } from './pageHarness';

export interface StandIn {
  calls: { name: string; args: Record<string, unknown> }[];
  windowCalls: string[];
  setReply(name: string, reply: Reply): void;
  setWindowFailure(op: string, text: string | null): void;
  emit(event: string, payload: unknown): void;
  listenerCount(event: string): number;
  answer(name: string, reply: Reply, which?: 'oldest' | 'newest'): void;
  waiting(name: string): number;
}

type Host = {
  __installZarnStandIn(config: StandInConfig): void;
  __ZARN_STANDIN__?: StandIn;
  __ZARN_BRIDGE__?: unknown;
};
const host = globalThis as unknown as Host;
(globalThis as { window?: unknown }).window = globalThis;
// As on the development server: with no stand-in of the native side, the preview answers.
setPreviewBridge(previewBridge);

export function installStandIn(config: StandInConfig = {}): StandIn {
  host.__installZarnStandIn(config);
  return host.__ZARN_STANDIN__!;
}

export function removeStandIn(): void {
  delete host.__ZARN_BRIDGE__;
  delete host.__ZARN_STANDIN__;
}

export class MemoryStorage {
  readonly entries = new Map<string, string>();
  constructor(initial: Record<string, string> = {}) {
    for (const [key, value] of Object.entries(initial)) this.entries.set(key, value);
  }
  getItem(key: string): string | null {
    return this.entries.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    this.entries.set(key, String(value));
  }
  removeItem(key: string): void {
    this.entries.delete(key);
  }
}

// Lets every promise chain that is already under way run to its end.
export function settle(): Promise<void> {
  return new Promise((done) => setImmediate(done));
}

// Waits until `check` holds, as long as a busy machine may need: waitFor's own second is not.
export function eventually<T>(check: () => T | Promise<T>): Promise<T> {
  return vi.waitFor(check, { timeout: 30_000, interval: 20 });
}

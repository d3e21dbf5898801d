// The pages' one way to the native side: commands, events and the current window. Without the
// shell's bridge in the page (a plain browser) the page runs in preview mode: in a development
// build the preview substitutes, installed by the page's entry, answer instead.
import type { ArgsParam, CommandName, CommandReply } from './commands';
import type { DownloadProgress, LauncherUpdateProgress, VerificationProgress } from './records';

export interface NativeEvents {
  'download-progress': DownloadProgress;
  'verification-progress': VerificationProgress;
  'launcher-update-progress': LauncherUpdateProgress;
}

export type EventName = keyof NativeEvents;
export type Unlisten = () => void;

// What the shell injects at document start as window.__ZARN_BRIDGE__.
export interface ShellBridge {
  readonly label: string;
  invoke(name: string, args?: object): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
  emit(event: string, payload?: unknown): Promise<void>;
  readonly window: {
    minimize(): Promise<void>;
    close(): Promise<void>;
    startDragging(): Promise<void>;
    center(): Promise<void>;
  };
  readonly webview: {
    setZoom(factor: number): Promise<void>;
  };
}

declare global {
  interface Window {
    __ZARN_BRIDGE__?: ShellBridge;
  }
}

function shellBridge(): ShellBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__ZARN_BRIDGE__;
}

export function isPreview(): boolean {
  return shellBridge() === undefined;
}

let previewStandIn: ShellBridge | undefined;

// What answers in preview mode; only development builds carry one.
export function setPreviewBridge(bridge: ShellBridge | undefined): void {
  previewStandIn = bridge;
}

function activeBridge(): ShellBridge {
  const bridge = shellBridge() ?? previewStandIn;
  if (!bridge) throw new Error("This page runs outside the launcher, so it cannot reach the launcher's native side");
  return bridge;
}

// Rejections reach callers as plain text: the shell already rejects with the error text, and
// anything else (a broken bridge, a thrown Error) is turned into text here.
export function errorText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  try {
    return JSON.stringify(reason) ?? String(reason);
  } catch {
    return String(reason);
  }
}

async function asText<T>(work: () => Promise<T>): Promise<T> {
  try {
    return await work();
  } catch (reason) {
    throw errorText(reason);
  }
}

export function invoke<N extends CommandName>(name: N, ...args: ArgsParam<N>): Promise<CommandReply<N>> {
  return asText(() => activeBridge().invoke(name, args[0] ?? {}) as Promise<CommandReply<N>>);
}

export function listen<E extends EventName>(event: E, handler: (payload: NativeEvents[E]) => void): Promise<Unlisten> {
  return asText(() => activeBridge().listen(event, (payload) => handler(payload as NativeEvents[E])));
}

// The window that shows this page.
export const currentWindow = {
  minimize: () => asText(() => activeBridge().window.minimize()),
  close: () => asText(() => activeBridge().window.close()),
  startDragging: () => asText(() => activeBridge().window.startDragging()),
};

// Stands in for the shell's bridge in preview mode: no native command runs; the commands that
// have a preview substitute answer it, every other call is refused with a plain text.
import type { ShellBridge } from '../bridge/bridge';
import {
  PREVIEW_GAME_PATH,
  PREVIEW_MANIFEST,
  notInPreview,
  previewMissingFiles,
  previewProbe,
  previewServerOnline,
} from './substitutes';
import { OPTIONS_SUBSTITUTES } from './optionsSubstitutes';

type Substitute = (args: Record<string, unknown>) => unknown;

function afterDelay<T>(ms: number, value: T): Promise<T> {
  return new Promise((resolve) => setTimeout(() => resolve(value), ms));
}

const SUBSTITUTES: Record<string, Substitute> = {
  ...OPTIONS_SUBSTITUTES,
  get_game_path: () => PREVIEW_GAME_PATH,
  download_manifest: () => structuredClone(PREVIEW_MANIFEST),
  verify_files: () => previewMissingFiles(),
  check_server_status: () => previewServerOnline(),
  ping_server: (args) => {
    const server = Number(args.server);
    const { delayMs, latencyMs } = previewProbe(server);
    return afterDelay(delayMs, latencyMs);
  },
  // Links open in a new browser tab.
  open_url: (args) => {
    window.open(String(args.url), '_blank', 'noopener,noreferrer');
    return null;
  },
};

const refuse = (what: string) => () => Promise.reject(notInPreview(what));

export const previewBridge: ShellBridge = Object.freeze({
  label: 'preview',
  invoke: async (name: string, args?: object) => {
    const substitute = SUBSTITUTES[name];
    if (!substitute) throw notInPreview(name);
    return substitute((args ?? {}) as Record<string, unknown>);
  },
  // No native side sends events in preview mode.
  listen: async () => () => {},
  emit: async () => {},
  window: Object.freeze({
    minimize: refuse('Minimize'),
    close: refuse('Close'),
    startDragging: refuse('Window dragging'),
    center: refuse('Centring'),
  }),
  webview: Object.freeze({ setZoom: refuse('Zoom') }),
});

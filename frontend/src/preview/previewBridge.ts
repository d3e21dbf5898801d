// Stands in for the shell's bridge in preview mode: no native command runs; the commands that
// have a preview substitute answer it, every other call is refused with a plain text.
import type { ShellBridge } from '../bridge/bridge';
import { PREVIEW_PLAYER_COUNT, previewLogin, previewUserFor } from './previewAccount';
import { previewCancel, previewDownload, previewPause, previewResume } from './previewDownload';
import {
  PREVIEW_CLIENT,
  PREVIEW_GAME_PATH,
  PREVIEW_MANIFEST,
  PREVIEW_PLAY_GATE,
  notInPreview,
  previewMissingFiles,
  previewProbe,
  previewServerOnline,
} from './substitutes';
import type { GameClientView, GameFile } from '../bridge/records';
import { OPTIONS_SUBSTITUTES } from './optionsSubstitutes';
import { CHARACTER_SUBSTITUTES } from './characterSubstitutes';

type Substitute = (args: Record<string, unknown>) => unknown;
type Handler = (payload: unknown) => void;

function afterDelay<T>(ms: number, value: T): Promise<T> {
  return new Promise((resolve) => setTimeout(() => resolve(value), ms));
}

// Only the preview download sends events.
const listeners = new Map<string, Set<Handler>>();
function emit(event: string, payload: unknown): void {
  for (const handler of [...(listeners.get(event) ?? [])]) handler(structuredClone(payload));
}

const nothing = () => null;
let previewClient: GameClientView = structuredClone(PREVIEW_CLIENT);

const SUBSTITUTES: Record<string, Substitute> = {
  ...OPTIONS_SUBSTITUTES,
  ...CHARACTER_SUBSTITUTES,
  get_game_path: () => PREVIEW_GAME_PATH,
  download_manifest: () => structuredClone(PREVIEW_MANIFEST),
  verify_files: () => previewMissingFiles(),
  check_server_status: () => previewServerOnline(),
  get_server_status: () => ({ playerCount: PREVIEW_PLAYER_COUNT }),
  ping_server: (args) => {
    const server = Number(args.server);
    const { delayMs, latencyMs } = previewProbe(server);
    return afterDelay(delayMs, latencyMs);
  },
  get_game_client: () => structuredClone(previewClient),
  set_game_client: (args) => {
    previewClient = { ...previewClient, selected: args.client === 'classic' ? 'classic' : 'new' };
    return structuredClone(previewClient);
  },
  reset_download: nothing,
  get_download_state: () => 'idle',
  download_files: (args) => previewDownload(args.files as GameFile[], emit),
  download_zarn_exe: () => previewDownload([{ ...PREVIEW_MANIFEST_EXE }], emit),
  pause_download: () => previewPause(emit),
  resume_download: previewResume,
  cancel_download: previewCancel,
  launch_game: () => afterDelay(300, null),
  launch_game_with_login: () => afterDelay(300, null),
  load_login_credentials: nothing,
  save_login_credentials: nothing,
  clear_login_credentials: nothing,
  api_login: (args) => afterDelay(400, previewLogin(args)),
  api_get_user: (args) => previewUserFor(args),
  clear_launch_authorization: nothing,
  get_play_verification_status: () => structuredClone(PREVIEW_PLAY_GATE),
  cancel_play_verification: nothing,
  // Links open in a new browser tab.
  open_url: (args) => {
    window.open(String(args.url), '_blank', 'noopener,noreferrer');
    return null;
  },
};

const PREVIEW_MANIFEST_EXE: GameFile = {
  path: PREVIEW_CLIENT.new_executable,
  size: 3_072_000,
  sha1: '0'.repeat(40),
  required: true,
  optional: false,
  split_parts: null,
  verify_mode: null,
};

const refuse = (what: string) => () => Promise.reject(notInPreview(what));

export const previewBridge: ShellBridge = Object.freeze({
  label: 'preview',
  invoke: async (name: string, args?: object) => {
    const substitute = SUBSTITUTES[name];
    if (!substitute) throw notInPreview(name);
    return substitute((args ?? {}) as Record<string, unknown>);
  },
  listen: async (event: string, handler: Handler) => {
    const set = listeners.get(event) ?? new Set<Handler>();
    listeners.set(event, set);
    set.add(handler);
    return () => set.delete(handler);
  },
  emit: async () => {},
  window: Object.freeze({
    minimize: refuse('Minimize'),
    close: refuse('Close'),
    startDragging: refuse('Window dragging'),
    center: refuse('Centring'),
  }),
  webview: Object.freeze({ setZoom: refuse('Zoom') }),
});

// Preview-mode stand-ins for the options, server and settings commands: a made-up config.ini kept
// in memory for the life of the page, and a small server catalog.
import type { GameConfig, GameOptions, PublicServerCatalog } from '../bridge/records';

const previewConfig: GameConfig = {
  width: 1280,
  height: 720,
  chat_mode: 1,
  enable_quick_slots: true,
  enable_discord: true,
  widget_visible: true,
  widget_toggle_key: 'F9',
  widget_alpha: 0.75,
  show_hp: true,
  show_mp: true,
  show_exp: true,
  show_exp_tracker: true,
  auto_start_damage_tracking: false,
  enable_viewports: false,
  main_window_x: -1,
  main_window_y: -1,
  damage_popout_x: -1,
  damage_popout_y: -1,
  exp_popout_x: -1,
  exp_popout_y: -1,
  sleep_time: 0,
};

let previewSelection = 0;

export const PREVIEW_CATALOG: PublicServerCatalog = {
  serverListVersion: 2,
  servers: [
    { id: 0, kind: 'main', label: 'Main Server', short: 'Main Server', description: 'DDoS protected - Recommended', probe: false },
    { id: 1, kind: 'proxy', label: 'Proxy Europe', short: 'Europe', description: 'Routed through Europe', probe: true },
    { id: 2, kind: 'proxy', label: 'Proxy Asia', short: 'Asia', description: 'Routed through Asia', probe: true },
  ],
};

function previewOptions(): GameOptions {
  const { chat_mode, enable_quick_slots, enable_viewports, width, height } = previewConfig;
  return { chat_mode, enable_quick_slots, enable_viewports, width, height };
}

type Substitute = (args: Record<string, unknown>) => unknown;

export const OPTIONS_SUBSTITUTES: Record<string, Substitute> = {
  get_game_options: () => previewOptions(),
  set_game_options: (args) => {
    Object.assign(previewConfig, args.options as GameOptions);
    return null;
  },
  load_config: () => structuredClone(previewConfig),
  save_config: (args) => {
    Object.assign(previewConfig, args.config as GameConfig);
    return null;
  },
  get_server_catalog: () => structuredClone(PREVIEW_CATALOG),
  get_current_server: () => previewSelection,
  set_server_selection: (args) => {
    previewSelection = Number(args.server);
    return null;
  },
  add_antivirus_exclusion: () => 'Exclusion added successfully.',
};

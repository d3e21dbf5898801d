// Records that cross the bridge, as the native side writes them.

export interface SplitPart {
  part_number: number;
  size: number;
  sha1: string;
}

// Received from the native side and handed back unchanged; the front end reads path and size.
export interface GameFile {
  path: string;
  size: number;
  sha1: string;
  required: boolean;
  optional: boolean;
  split_parts: SplitPart[] | null;
  verify_mode: string | null;
  build?: number;
}

export interface Manifest {
  version: string;
  files: GameFile[];
}

export type DownloadStateWord = 'idle' | 'downloading' | 'paused' | 'cancelled' | 'completed' | 'error';

export interface DownloadProgress {
  file: string;
  progress: number;
  total_files: number;
  current_file: number;
  bytes_downloaded: number;
  total_bytes: number;
  speed: number;
  time_remaining: number;
  state: DownloadStateWord;
  can_resume: boolean;
}

export interface VerificationProgress {
  file: string;
  current_file: number;
  total_files: number;
  files_found: number;
  files_missing: number;
}

export interface LauncherUpdateProgress {
  bytes_downloaded: number;
  total_bytes: number;
  progress: number;
  attempt: number;
}

export type GameClientKind = 'new' | 'classic';

export interface GameClientView {
  selected: GameClientKind;
  new_executable: string;
  classic_executable: string;
  new_installed: boolean;
  classic_installed: boolean;
}

export interface GameConfig {
  width: number;
  height: number;
  chat_mode: number;
  enable_quick_slots: boolean;
  enable_discord: boolean;
  widget_visible: boolean;
  widget_toggle_key: string;
  widget_alpha: number;
  show_hp: boolean;
  show_mp: boolean;
  show_exp: boolean;
  show_exp_tracker: boolean;
  auto_start_damage_tracking: boolean;
  enable_viewports: boolean;
  main_window_x: number;
  main_window_y: number;
  damage_popout_x: number;
  damage_popout_y: number;
  exp_popout_x: number;
  exp_popout_y: number;
  sleep_time: number;
}

export interface GameOptions {
  chat_mode: number;
  enable_quick_slots: boolean;
  enable_viewports: boolean;
  width: number;
  height: number;
}

export type ServerKind = 'main' | 'secondary' | 'proxy' | 'development';

export interface PublicServerEntry {
  id: number;
  kind: ServerKind;
  label: string;
  short: string;
  description: string;
  probe: boolean;
}

export interface PublicServerCatalog {
  serverListVersion: number;
  servers: PublicServerEntry[];
}

export interface PlayGateView {
  state: string;
  message: string;
  playEnabled: boolean;
}

export interface TunnelStatusView {
  transport: string;
  state: string;
  reconnectRequired: boolean;
  message: string;
}

export interface CrashUploadReport {
  folder_name: string;
  status: string;
  reason?: string;
  report_id?: string;
}

export interface CrashUploadSummary {
  scanned: number;
  eligible: number;
  uploaded: number;
  failed: number;
  skipped: number;
  invalid: number;
  reports: CrashUploadReport[];
}

export interface LauncherSelfUpdateCheck {
  enabled: boolean;
  action: 'none' | 'apply_staged' | 'download';
  notice: string | null;
}

export interface LauncherVersionInfo {
  current_sha1: string;
  manifest_sha1: string;
  update_available: boolean;
}

// A reply of the web service passed on as it came.
export type WebReply = Record<string, unknown>;

export interface ActionReply {
  success: boolean;
  message: string;
}

export interface StatsReply extends ActionReply {
  newStat: number;
  remaining: number;
}

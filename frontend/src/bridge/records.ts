// Records that cross the bridge, as the native side writes them. Those with a native field
// table come from generated/records.ts, which the build writes from `zarn-invoke --records`;
// the rest are kept here by hand. A GameFile is received and handed back unchanged.
export type * from '../../generated/records';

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

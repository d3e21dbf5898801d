// The native commands the pages may call: names, how the native side runs them, argument keys
// in decoding order with their types, and the reply each one answers. This list must match the
// native command table exactly; a test compares the two.
import type {
  ActionReply,
  CrashUploadSummary,
  GameClientView,
  GameConfig,
  GameFile,
  GameOptions,
  LauncherSelfUpdateCheck,
  LauncherVersionInfo,
  Manifest,
  PlayGateView,
  PublicServerCatalog,
  StatsReply,
  TunnelStatusView,
  WebReply,
} from './records';

// Type tags as the native table names them; records carry their record name.
export type ArgTag =
  | 'text'
  | 'text?'
  | 'i32'
  | 'i32?'
  | 'u32'
  | 'u32?'
  | 'u64?'
  | 'bool?'
  | 'i32[]'
  | 'record:Manifest'
  | 'record:GameFile[]'
  | 'record:GameConfig'
  | 'record:GameOptions';

export type RunKind = 'task' | 'at_once';

interface CommandShape {
  readonly runs: RunKind;
  readonly args: Readonly<Record<string, ArgTag>>;
}

export const COMMANDS = {
  get_game_path: { runs: 'task', args: {} },
  browse_for_directory: { runs: 'task', args: {} },
  set_game_directory: { runs: 'task', args: { directory: 'text' } },
  check_server_status: { runs: 'task', args: {} },
  download_manifest: { runs: 'task', args: {} },
  verify_files: { runs: 'task', args: { gamePath: 'text', manifest: 'record:Manifest' } },
  download_files: { runs: 'task', args: { gamePath: 'text', files: 'record:GameFile[]' } },
  launch_game: { runs: 'task', args: { gamePath: 'text' } },
  download_zarn_exe: { runs: 'task', args: { gamePath: 'text' } },
  get_game_client: { runs: 'at_once', args: { gamePath: 'text?' } },
  set_game_client: { runs: 'at_once', args: { client: 'text', gamePath: 'text?' } },
  check_directx9: { runs: 'task', args: {} },
  load_config: { runs: 'task', args: { gamePath: 'text' } },
  save_config: { runs: 'task', args: { gamePath: 'text', config: 'record:GameConfig' } },
  open_settings_window: { runs: 'task', args: {} },
  close_window: { runs: 'task', args: {} },
  close_settings_window: { runs: 'task', args: {} },
  get_game_options: { runs: 'task', args: { gamePath: 'text' } },
  set_game_options: { runs: 'task', args: { gamePath: 'text', options: 'record:GameOptions' } },
  get_current_server: { runs: 'task', args: { gamePath: 'text' } },
  set_server_selection: { runs: 'task', args: { gamePath: 'text', server: 'u32' } },
  get_server_catalog: { runs: 'at_once', args: { gamePath: 'text' } },
  ping_server: { runs: 'task', args: { gamePath: 'text', server: 'u32' } },
  pause_download: { runs: 'task', args: {} },
  resume_download: { runs: 'task', args: {} },
  cancel_download: { runs: 'task', args: {} },
  get_download_state: { runs: 'task', args: {} },
  reset_download: { runs: 'task', args: {} },
  save_auto_login: {
    runs: 'task',
    args: {
      gamePath: 'text',
      username: 'text',
      password: 'text',
      characterId: 'i32?',
      characterName: 'text?',
      channel: 'u32?',
    },
  },
  clear_auto_login: { runs: 'task', args: { gamePath: 'text' } },
  get_saved_login_username: { runs: 'task', args: { gamePath: 'text' } },
  save_login_credentials: { runs: 'task', args: { gamePath: 'text', username: 'text', password: 'text' } },
  load_login_credentials: { runs: 'task', args: { gamePath: 'text' } },
  clear_login_credentials: { runs: 'task', args: { gamePath: 'text' } },
  launch_game_with_login: {
    runs: 'task',
    args: {
      gamePath: 'text',
      username: 'text?',
      password: 'text?',
      remember: 'bool?',
      characterId: 'i32?',
      characterName: 'text?',
      channel: 'u32?',
    },
  },
  clear_launch_authorization: { runs: 'at_once', args: {} },
  get_tunnel_status: { runs: 'at_once', args: {} },
  begin_play_verification: { runs: 'task', args: { token: 'text', gamePath: 'text' } },
  get_play_verification_status: { runs: 'at_once', args: {} },
  cancel_play_verification: { runs: 'at_once', args: {} },
  api_login: { runs: 'task', args: { username: 'text', password: 'text' } },
  api_get_user: { runs: 'task', args: { token: 'text' } },
  api_get_character_appearance: { runs: 'task', args: { characterId: 'i32' } },
  api_get_character_inventory: { runs: 'task', args: { token: 'text', characterId: 'i32' } },
  api_disconnect_character: {
    runs: 'task',
    args: { token: 'text', characterName: 'text', actionType: 'text' },
  },
  api_update_character_stats: {
    runs: 'task',
    args: { token: 'text', characterId: 'i32', statType: 'text', amount: 'i32', paymentType: 'text' },
  },
  api_get_character_fm_shop: { runs: 'task', args: { characterId: 'i32' } },
  api_reorder_characters: { runs: 'task', args: { token: 'text', characterIds: 'i32[]' } },
  api_get_announcements: { runs: 'task', args: { limit: 'u32?' } },
  get_server_status: { runs: 'task', args: {} },
  upload_pending_crash_reports: {
    runs: 'task',
    args: { token: 'text?', userId: 'u64?', gamePath: 'text?' },
  },
  api_get_daily_login_status: { runs: 'task', args: { token: 'text' } },
  api_get_voting_status: { runs: 'task', args: { token: 'text' } },
  open_url: { runs: 'at_once', args: { url: 'text' } },
  add_antivirus_exclusion: { runs: 'at_once', args: { gamePath: 'text' } },
  check_dll_integrity: { runs: 'task', args: { gamePath: 'text' } },
  check_launcher_update: { runs: 'task', args: {} },
  apply_launcher_update: { runs: 'task', args: {} },
  check_for_new_version: { runs: 'task', args: {} },
  launcher_self_update_check: { runs: 'task', args: {} },
  download_launcher_update_standalone: { runs: 'task', args: {} },
  cancel_launcher_update: { runs: 'task', args: {} },
  get_launcher_version_info: { runs: 'task', args: {} },
} as const satisfies Record<string, CommandShape>;

export type CommandName = keyof typeof COMMANDS;

// What each command answers when it succeeds.
export interface CommandReplies {
  get_game_path: string | null;
  browse_for_directory: string | null;
  set_game_directory: string;
  check_server_status: boolean;
  download_manifest: Manifest;
  verify_files: GameFile[];
  download_files: null;
  launch_game: null;
  download_zarn_exe: null;
  get_game_client: GameClientView;
  set_game_client: GameClientView;
  check_directx9: boolean;
  load_config: GameConfig;
  save_config: null;
  open_settings_window: null;
  close_window: null;
  close_settings_window: null;
  get_game_options: GameOptions;
  set_game_options: null;
  get_current_server: number;
  set_server_selection: null;
  get_server_catalog: PublicServerCatalog;
  ping_server: number | null;
  pause_download: null;
  resume_download: null;
  cancel_download: null;
  get_download_state: string;
  reset_download: null;
  save_auto_login: null;
  clear_auto_login: null;
  get_saved_login_username: string | null;
  save_login_credentials: null;
  load_login_credentials: [string, string] | null;
  clear_login_credentials: null;
  launch_game_with_login: null;
  clear_launch_authorization: null;
  get_tunnel_status: TunnelStatusView;
  begin_play_verification: PlayGateView;
  get_play_verification_status: PlayGateView;
  cancel_play_verification: null;
  api_login: WebReply;
  api_get_user: WebReply;
  api_get_character_appearance: WebReply;
  api_get_character_inventory: WebReply;
  api_disconnect_character: ActionReply;
  api_update_character_stats: StatsReply;
  api_get_character_fm_shop: WebReply;
  api_reorder_characters: ActionReply;
  api_get_announcements: WebReply;
  get_server_status: WebReply;
  upload_pending_crash_reports: CrashUploadSummary;
  api_get_daily_login_status: WebReply;
  api_get_voting_status: WebReply;
  open_url: null;
  add_antivirus_exclusion: string;
  check_dll_integrity: boolean;
  check_launcher_update: boolean;
  apply_launcher_update: boolean;
  check_for_new_version: string;
  launcher_self_update_check: LauncherSelfUpdateCheck;
  download_launcher_update_standalone: null;
  cancel_launcher_update: null;
  get_launcher_version_info: LauncherVersionInfo;
}

// Fails to compile when a command lacks a reply type or a reply names no command.
type Same<A, B> = [A] extends [B] ? ([B] extends [A] ? true : false) : false;
const REPLIES_COVER_COMMANDS: Same<keyof CommandReplies, CommandName> = true;
void REPLIES_COVER_COMMANDS;

interface TagTypes {
  text: string;
  'text?': string | null;
  i32: number;
  'i32?': number | null;
  u32: number;
  'u32?': number | null;
  'u64?': number | null;
  'bool?': boolean | null;
  'i32[]': number[];
  'record:Manifest': Manifest;
  'record:GameFile[]': GameFile[];
  'record:GameConfig': GameConfig;
  'record:GameOptions': GameOptions;
}

type ArgTags<N extends CommandName> = (typeof COMMANDS)[N]['args'];
type OptionalKeys<T> = { [K in keyof T]: T[K] extends `${string}?` ? K : never }[keyof T];
type RequiredKeys<T> = Exclude<keyof T, OptionalKeys<T>>;
type Flatten<T> = { [K in keyof T]: T[K] };

// The argument object of a command: optional arguments may be left out or be null.
export type CommandArgs<N extends CommandName> = Flatten<
  { -readonly [K in RequiredKeys<ArgTags<N>>]: TagTypes[ArgTags<N>[K] & ArgTag] } & {
    -readonly [K in OptionalKeys<ArgTags<N>>]?: TagTypes[ArgTags<N>[K] & ArgTag];
  }
>;

export type CommandReply<N extends CommandName> = CommandReplies[N];

// Commands without arguments are called with the name alone.
export type ArgsParam<N extends CommandName> = keyof ArgTags<N> extends never ? [] : [args: CommandArgs<N>];

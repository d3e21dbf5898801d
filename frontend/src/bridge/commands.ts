// The native commands the pages may call. Names, run kinds and argument tags come from the
// native command table: the build writes them to generated/commandTable.ts from
// `zarn-invoke --table` (build the front end through CMake first). The reply each command
// answers is kept here.
import type { ArgTag, COMMANDS, CommandName } from '../../generated/commandTable';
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

export { COMMANDS, type ArgTag, type CommandName, type RunKind } from '../../generated/commandTable';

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

// A native command without a reply type, or a reply type for a command the native table does not
// list, fails the type check with the command's name as the missing property.
const COMMANDS_WITHOUT_REPLY: Record<Exclude<CommandName, keyof CommandReplies>, never> = {};
const REPLIES_WITHOUT_COMMAND: Record<Exclude<keyof CommandReplies, CommandName>, never> = {};
void [COMMANDS_WITHOUT_REPLY, REPLIES_WITHOUT_COMMAND];

interface TagTypes {
  text: string;
  'text?': string | null;
  i32: number;
  'i32?': number | null;
  u32: number;
  'u32?': number | null;
  'i64?': number | null;
  'bool?': boolean | null;
  'i32[]': number[];
  'record:Manifest': Manifest;
  'record:GameFile[]': GameFile[];
  'record:GameConfig': GameConfig;
  'record:GameOptions': GameOptions;
}

// Likewise for an argument type, such as a new record, that has no TypeScript type here.
const TAGS_WITHOUT_TYPE: Record<Exclude<ArgTag, keyof TagTypes>, never> = {};
void TAGS_WITHOUT_TYPE;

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

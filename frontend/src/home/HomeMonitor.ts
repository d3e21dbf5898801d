// Whether the game's web site answers, how many players are online, and the latest announcements.
// The first two are polled; a failure ends in the offline or empty state, never in an error.
import { invoke } from '../bridge/bridge';
import type { WebReply } from '../bridge/records';
import { Store } from '../state/store';

export type ServerStatus = 'checking' | 'online' | 'offline';

export interface Announcement {
  threadId: number;
  title: string;
  excerpt: string;
  authorName: string;
  publishedAt: string;
}

export interface HomeState {
  serverStatus: ServerStatus;
  playerCount: number | null;
  playerCountLoading: boolean;
  announcements: Announcement[];
}

export const POLL_MS = 30_000;
export const ANNOUNCEMENT_LIMIT = 3;

export function playerCountOf(reply: WebReply): number | null {
  const count = typeof reply.playerCount === 'number' ? reply.playerCount : typeof reply.player_count === 'number' ? reply.player_count : null;
  return count !== null && Number.isFinite(count) && count >= 0 ? count : null;
}

export class HomeMonitor extends Store<HomeState> {
  #timer: ReturnType<typeof setInterval> | null = null;

  constructor() {
    super({ serverStatus: 'checking', playerCount: null, playerCountLoading: false, announcements: [] });
  }

  readonly start = (pollMs = POLL_MS): void => {
    if (this.#timer !== null) return;
    void this.loadAnnouncements();
    this.#poll();
    this.#timer = setInterval(this.#poll, pollMs);
  };

  readonly stop = (): void => {
    if (this.#timer !== null) clearInterval(this.#timer);
    this.#timer = null;
  };

  readonly #poll = (): void => {
    void this.checkServer();
    void this.countPlayers();
  };

  readonly checkServer = async (): Promise<void> => {
    try {
      const online = await invoke('check_server_status');
      this.update({ serverStatus: online === true ? 'online' : 'offline' });
    } catch (reason) {
      console.error('Server check failed:', reason);
      this.update({ serverStatus: 'offline' });
    }
  };

  readonly countPlayers = async (): Promise<void> => {
    this.update({ playerCountLoading: true });
    try {
      const reply = await invoke('get_server_status');
      this.update({ playerCount: reply && typeof reply === 'object' ? playerCountOf(reply) : null, playerCountLoading: false });
    } catch {
      this.update({ playerCount: null, playerCountLoading: false });
    }
  };

  readonly loadAnnouncements = async (): Promise<void> => {
    try {
      const reply = await invoke('api_get_announcements', { limit: ANNOUNCEMENT_LIMIT });
      const posts = reply?.posts;
      this.update({ announcements: Array.isArray(posts) ? (posts as Announcement[]) : [] });
    } catch (reason) {
      console.error('Failed to fetch announcements:', reason);
    }
  };
}

// ServerPingMonitor's passes, apart from the view so that their timing can be driven directly.
// Every change of folder or probe list starts a new generation; a reply that belongs to an older
// one is dropped, so a latency is only ever shown for the server list it was measured for.
import { invoke } from '../bridge/bridge';
import type { PublicServerEntry } from '../bridge/records';
import type { Ping } from './signal';

export const PING_INTERVAL_MS = 20_000;

export type PingMap = Map<number, Ping>;

export class PingMonitor {
  private generation = 0;
  private running = false;
  private timer: ReturnType<typeof setInterval> | null = null;
  private gamePath: string | null = null;
  private servers: readonly PublicServerEntry[] = [];
  private pings: PingMap = new Map();

  constructor(private readonly publish: (pings: PingMap) => void) {}

  // Starts over for a folder and its probeable servers.
  watch(gamePath: string | null, servers: readonly PublicServerEntry[]): void {
    this.stop();
    this.gamePath = gamePath;
    this.servers = servers;
    this.set(new Map());
    if (gamePath === null) return;
    void this.refresh();
    this.timer = setInterval(() => void this.refresh(), PING_INTERVAL_MS);
  }

  stop(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
    this.generation += 1;
    this.running = false;
  }

  async refresh(): Promise<void> {
    const gamePath = this.gamePath;
    if (this.running || gamePath === null) return;
    this.running = true;
    const generation = this.generation;
    const servers = this.servers;
    const marked = new Map(this.pings);
    for (const server of servers) {
      const previous = this.pings.get(server.id);
      // A server last seen offline keeps showing offline while it is measured again.
      const checking = previous === undefined || previous.latency !== null;
      marked.set(server.id, { latency: previous?.latency ?? null, checking });
    }
    this.set(marked);
    await Promise.all(servers.map((server) => this.probe(gamePath, server.id, generation)));
    if (generation === this.generation) this.running = false;
  }

  private async probe(gamePath: string, server: number, generation: number): Promise<void> {
    let latency: number | null = null;
    try {
      latency = await invoke('ping_server', { gamePath, server });
    } catch {
      // A failed probe counts as offline.
    }
    if (generation !== this.generation) return;
    this.set(new Map(this.pings).set(server, { latency: typeof latency === 'number' ? latency : null, checking: false }));
  }

  private set(pings: PingMap): void {
    this.pings = pings;
    this.publish(pings);
  }
}

// The server catalog as the selector shows it.
import type { PublicServerEntry, ServerKind } from '../bridge/records';
import { serverSignal, type Pings } from './signal';

export interface ServerEntry extends Omit<PublicServerEntry, 'kind'> {
  kind: ServerKind;
}

export const FALLBACK_SERVER: PublicServerEntry = {
  id: 0,
  kind: 'main',
  label: 'Main Server',
  short: 'Main Server',
  description: 'Recommended',
  probe: false,
};

export function catalogServers(servers: readonly PublicServerEntry[] | null | undefined): PublicServerEntry[] {
  return servers && servers.length > 0 ? [...servers] : [FALLBACK_SERVER];
}

const SIX_FIELDS = ['id', 'kind', 'label', 'short', 'description', 'probe'] as const;

export function sameServerList(a: readonly PublicServerEntry[], b: readonly PublicServerEntry[]): boolean {
  return a.length === b.length && a.every((entry, i) => SIX_FIELDS.every((key) => entry[key] === b[i][key]));
}

// A selection the catalog does not hold (a development build's, say) still gets a name.
export function displayEntry(servers: readonly PublicServerEntry[], id: number): ServerEntry {
  const listed = servers.find((server) => server.id === id);
  if (listed) return listed;
  if (id === 5) return { id, kind: 'development', label: 'Test (Dev)', short: 'Test (Dev)', description: 'Developer test server', probe: false };
  if (id === 6) return { id, kind: 'development', label: 'Local (Dev)', short: 'Local (Dev)', description: 'Local development server', probe: false };
  return { id, kind: 'development', label: `Server ${id}`, short: `Srv ${id}`, description: '', probe: false };
}

export function isRecommendedKind(kind: ServerKind): boolean {
  return kind === 'main' || kind === 'secondary';
}

export function probeableServers(servers: readonly PublicServerEntry[]): PublicServerEntry[] {
  return servers.filter((server) => server.probe && server.id !== 0);
}

// Identifies a probe list: a change of any entry starts the measurements over.
export function probeListKey(servers: readonly PublicServerEntry[]): string {
  return JSON.stringify(servers.map((server) => SIX_FIELDS.map((key) => server[key])));
}

function proxyShown(pings: Pings, server: PublicServerEntry): boolean {
  const signal = serverSignal(pings, server);
  return signal.checking || signal.latency !== null;
}

// The menu's entries: main and secondary servers first, then the rest, each in catalog order;
// proxies that are offline are left out.
export function menuEntries(servers: readonly PublicServerEntry[], pings: Pings): PublicServerEntry[] {
  const shown = servers.filter((server) => server.kind !== 'proxy' || proxyShown(pings, server));
  return [...shown.filter((s) => isRecommendedKind(s.kind)), ...shown.filter((s) => !isRecommendedKind(s.kind))];
}

export function serverStatusText(ping: { latency: number | null; checking: boolean }): 'Checking...' | 'Offline' | 'Online' {
  if (ping.checking) return 'Checking...';
  return ping.latency === null ? 'Offline' : 'Online';
}

// ServerPingMonitor: latencies of the servers that may be probed, measured every 20 s.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { PublicServerEntry } from '../bridge/records';
import { PingMonitor, type PingMap } from './pingMonitor';
import { probeListKey, probeableServers } from './serverList';

export interface ServerPingMonitor {
  pings: ReadonlyMap<number, { latency: number | null; checking: boolean }>;
  refresh: () => Promise<void>;
}

export function useServerPingMonitor(gamePath: string | null, servers: readonly PublicServerEntry[]): ServerPingMonitor {
  const [pings, setPings] = useState<PingMap>(() => new Map());
  const monitor = useRef<PingMonitor | null>(null);
  monitor.current ??= new PingMonitor(setPings);
  const probeable = useMemo(() => probeableServers(servers), [servers]);
  const key = probeListKey(probeable);
  const listRef = useRef(probeable);
  listRef.current = probeable;

  useEffect(() => {
    const current = monitor.current!;
    current.watch(gamePath, listRef.current);
    return () => current.stop();
  }, [gamePath, key]);

  const refresh = useCallback(() => monitor.current!.refresh(), []);
  return { pings, refresh };
}

// ServerCatalogStore: the installed game's server catalog and the server chosen in config.ini.
// Given a folder only while the classic client is chosen.
import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke } from '../bridge/bridge';
import type { PublicServerEntry } from '../bridge/records';
import { FALLBACK_SERVER, catalogServers, sameServerList } from './serverList';

export interface ServerCatalogStore {
  servers: PublicServerEntry[];
  currentServer: number;
  isLoading: boolean;
  error: string | null;
  setServerSelection: (id: number) => Promise<void>;
  refreshServerCatalog: () => Promise<void>;
}

export function useServerCatalogStore(gamePath: string | null): ServerCatalogStore {
  const [servers, setServers] = useState<PublicServerEntry[]>([FALLBACK_SERVER]);
  const [currentServer, setCurrentServer] = useState(0);
  const [isLoading, setIsLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const folder = useRef(gamePath);
  folder.current = gamePath;
  const current = useRef(currentServer);
  current.current = currentServer;

  const show = useCallback((list: PublicServerEntry[], selected: number) => {
    // The same list keeps its identity, so nothing that depends on it starts over.
    setServers((shown) => (sameServerList(shown, list) ? shown : list));
    setCurrentServer(list.some((server) => server.id === selected) ? selected : 0);
  }, []);

  const refreshServerCatalog = useCallback(async () => {
    const path = folder.current;
    if (path === null) {
      show([FALLBACK_SERVER], 0);
      return;
    }
    try {
      const [catalog, selected] = await Promise.all([
        invoke('get_server_catalog', { gamePath: path }),
        invoke('get_current_server', { gamePath: path }),
      ]);
      if (folder.current === path) show(catalogServers(catalog?.servers), selected);
    } catch (reason) {
      console.error('Failed to load DLL server catalog:', reason);
      if (folder.current === path) show([FALLBACK_SERVER], 0);
    }
  }, [show]);

  useEffect(() => {
    void refreshServerCatalog();
  }, [gamePath, refreshServerCatalog]);

  const setServerSelection = useCallback(
    async (id: number) => {
      const path = folder.current;
      if (path === null) return;
      const previous = current.current;
      setCurrentServer(id);
      setIsLoading(true);
      setError(null);
      try {
        await invoke('set_server_selection', { gamePath: path, server: id });
      } catch (reason) {
        setCurrentServer(previous);
        setError(String(reason));
        await refreshServerCatalog();
      } finally {
        setIsLoading(false);
      }
    },
    [refreshServerCatalog],
  );

  return { servers, currentServer, isLoading, error, setServerSelection, refreshServerCatalog };
}

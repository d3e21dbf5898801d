// The title bar's server selector, shown while the classic client is chosen.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import type { PublicServerEntry } from '../bridge/records';
import { SignalBars } from './SignalBars';
import { displayEntry, isRecommendedKind, menuEntries, serverStatusText } from './serverList';
import { barsFromLatency, serverSignal, type Pings } from './signal';
import type { ServerCatalogStore } from './useServerCatalogStore';
import { KEEP_CLEAR, Tooltip } from '../look/Tooltip';

interface ServerSelectorProps {
  catalog: ServerCatalogStore;
  pings: Pings;
  gamePath: string | null;
}

function Signal({ pings, server }: { pings: Pings; server: { id: number; probe: boolean } }) {
  const signal = serverSignal(pings, server);
  return <SignalBars bars={barsFromLatency(signal.latency)} checking={signal.checking} />;
}

function ServerIcon() {
  return (
    <svg className="server-icon" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2} aria-hidden="true">
      <rect x="3" y="4" width="18" height="7" rx="2" />
      <rect x="3" y="13" width="18" height="7" rx="2" />
      <path d="M7 7.5h.01M7 16.5h.01" strokeLinecap="round" />
    </svg>
  );
}

function MenuEntry({ server, pings, selected, disabled, onPick }: {
  server: PublicServerEntry;
  pings: Pings;
  selected: boolean;
  disabled: boolean;
  onPick: () => void;
}) {
  const recommended = isRecommendedKind(server.kind);
  const status = serverStatusText(serverSignal(pings, server));
  const choose = () => {
    if (!disabled) onPick();
  };
  return (
    <li
      role="option"
      aria-selected={selected}
      aria-disabled={disabled}
      tabIndex={disabled ? -1 : 0}
      className={`server-option${selected ? ' selected' : ''}${disabled ? ' disabled' : ''}`}
      onClick={choose}
      onKeyDown={(event) => {
        if (event.key !== 'Enter' && event.key !== ' ') return;
        event.preventDefault();
        choose();
      }}
    >
      {!recommended && <span className={`status-dot ${status === 'Online' ? 'online' : status === 'Offline' ? 'offline' : 'checking'}`} />}
      <span className="server-option-text">
        {!recommended && <span className="server-option-status">{status}</span>}
        <span className="server-option-label">{server.label}</span>
        {recommended && <span className="server-option-description">{server.description}</span>}
      </span>
      {recommended ? <span className="recommended-tag">Recommended</span> : <Signal pings={pings} server={server} />}
      {selected && <span className="server-check" aria-hidden="true">✓</span>}
    </li>
  );
}

function useCloseOnOutside(open: boolean, close: () => void) {
  const root = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onMouseDown = (event: MouseEvent) => {
      if (root.current && event.target instanceof Node && !root.current.contains(event.target)) close();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') close();
    };
    document.addEventListener('mousedown', onMouseDown);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onMouseDown);
      document.removeEventListener('keydown', onKey);
    };
  }, [open, close]);
  return root;
}

export function ServerSelector({ catalog, pings, gamePath }: ServerSelectorProps) {
  const [open, setOpen] = useState(false);
  const close = useRef(() => setOpen(false)).current;
  const root = useCloseOnOutside(open, close);
  const current = displayEntry(catalog.servers, catalog.currentServer);
  const entries = menuEntries(catalog.servers, pings);
  const firstProxy = entries.findIndex((server) => server.kind === 'proxy');

  const toggle = () => {
    if (!open) void catalog.refreshServerCatalog();
    setOpen(!open);
  };
  const pick = (id: number) => {
    setOpen(false);
    void catalog.setServerSelection(id);
  };

  return (
    <div className="server-selector" ref={root}>
      <Tooltip text={open ? undefined : current.description}>
        <button
          type="button"
          className="server-trigger"
          disabled={catalog.isLoading || gamePath === null}
          aria-haspopup="listbox"
          aria-expanded={open}
          onClick={toggle}
        >
          <ServerIcon />
          <span className="server-short">{current.short}</span>
          {isRecommendedKind(current.kind) ? <span className="recommended-tag">Recommended</span> : <Signal pings={pings} server={current} />}
        </button>
      </Tooltip>
      {current.kind === 'proxy' && <span className="server-warning">May be unstable. Use Main Server when possible.</span>}
      {open && (
        <div className="server-menu">
          <div className="server-menu-head" {...KEEP_CLEAR}>
            Select Server
          </div>
          {catalog.error !== null && <div className="server-menu-error">Could not save selection</div>}
          <ul role="listbox" aria-label="Select Server">
            {entries.map((server, i) => (
              <MenuItem key={server.id} first={i === firstProxy}>
                <MenuEntry
                  server={server}
                  pings={pings}
                  selected={server.id === catalog.currentServer}
                  disabled={catalog.isLoading}
                  onPick={() => pick(server.id)}
                />
              </MenuItem>
            ))}
          </ul>
          {firstProxy < 0 && <div className="server-menu-note">No proxy servers are currently available.</div>}
        </div>
      )}
    </div>
  );
}

function MenuItem({ first, children }: { first: boolean; children: ReactNode }) {
  return (
    <>
      {first && (
        <li className="server-menu-warning" role="presentation">
          Proxy servers may be unstable. Pick with caution.
        </li>
      )}
      {children}
    </>
  );
}

// The details dialog: stats, inventory and the three actions of one character.
import { useState } from 'react';
import type { Character } from '../account/AccountApi';
import { Dialog } from '../dialogs/Dialog';
import { CharacterActionDialog } from './CharacterActions';
import type { CharacterDetails, CharacterDetailsState } from './CharacterDetails';
import { INVENTORY_FAILED } from './CharacterDetails';
import { ItemIcon, Portrait } from './Pictures';
import { groupedNumber } from '../look/figures';
import { Tooltip } from '../look/Tooltip';

const TABS = [
  { list: 'equipped', label: 'Equip' },
  { list: 'use', label: 'Use' },
  { list: 'setup', label: 'Setup' },
  { list: 'etc', label: 'Etc' },
  { list: 'cash', label: 'Cash' },
] as const;

type TabList = (typeof TABS)[number]['list'];

interface InventoryItem {
  itemId: number;
  quantity: number;
  id?: number;
}

interface CharacterModalProps {
  character: Character;
  characters: Character[];
  details: CharacterDetails;
  state: CharacterDetailsState;
  votePoints: number;
}

export function CharacterModal({ character, characters, details, state, votePoints }: CharacterModalProps) {
  const position = characters.findIndex((entry) => entry.id === character.id);
  const neighbour = (step: number) => characters[position + step];
  const go = (step: number) => {
    const next = neighbour(step);
    if (next) void details.show(next.id);
  };

  return (
    <Dialog labelledBy="character-modal-title" className="character-modal" onClose={details.hide} closeOnBackdrop>
      <header className="character-modal-header">
        <Tooltip text="Previous character">
          <button type="button" className="modal-nav" aria-label="Previous character" disabled={!neighbour(-1)} onClick={() => go(-1)}>
            ‹
          </button>
        </Tooltip>
        <h2 id="character-modal-title">{character.name}</h2>
        <Tooltip text="Next character">
          <button type="button" className="modal-nav" aria-label="Next character" disabled={!neighbour(1)} onClick={() => go(1)}>
            ›
          </button>
        </Tooltip>
        {characters.length > 1 && <span className="modal-position">{`${position + 1} / ${characters.length}`}</span>}
        <button type="button" className="modal-close" aria-label="Close" onClick={details.hide}>
          ×
        </button>
      </header>
      <div className="character-modal-body">
        {state.inventoryError && <p className="modal-error">{INVENTORY_FAILED}</p>}
        <CharacterSheet character={character} />
        <div className="character-actions">
          <Tooltip text="Upgrade HP/MP">
            <button type="button" onClick={() => details.openSub('upgrade')}>
              Upgrade
            </button>
          </Tooltip>
          <Tooltip text="View FM Shop">
            <button type="button" onClick={() => details.openSub('shop')}>
              FM Shop
            </button>
          </Tooltip>
          <Tooltip text="Disconnect if stuck">
            <button type="button" className="danger" onClick={() => details.openSub('disconnect')}>
              Disconnect
            </button>
          </Tooltip>
        </div>
        <Inventory state={state} />
      </div>
      {state.sub !== 'none' && <CharacterActionDialog character={character} details={details} state={state} votePoints={votePoints} />}
    </Dialog>
  );
}

function Bar({ label, value, maximum }: { label: string; value: number; maximum: number }) {
  const fraction = maximum > 0 ? Math.min(1, Math.max(0, value / maximum)) : 0;
  return (
    <div className={`stat-bar stat-bar--${label.toLowerCase()}`}>
      <span className="stat-bar-label">{label}</span>
      <div className="stat-bar-track">
        <div className="stat-bar-fill" style={{ width: `${fraction * 100}%` }} />
      </div>
      <span className="stat-bar-text">{`${groupedNumber(value)} / ${groupedNumber(maximum)}`}</span>
    </div>
  );
}

function CharacterSheet({ character }: { character: Character }) {
  const stats = character.stats;
  return (
    <div className="character-sheet">
      <Portrait name={character.name} className="character-portrait character-portrait--large" />
      <div className="character-sheet-figures">
        <p className="character-sheet-level">
          {`Lv. ${character.level}`} <span>{character.job}</span>
        </p>
        <dl className="character-stats">
          {(['str', 'dex', 'int', 'luk'] as const).map((key) => (
            <div key={key}>
              <dt>{key.toUpperCase()}</dt>
              <dd>{groupedNumber(stats?.[key] ?? 0)}</dd>
            </div>
          ))}
        </dl>
        <Bar label="HP" value={stats?.hp ?? 0} maximum={stats?.maxhp ?? 0} />
        <Bar label="MP" value={stats?.mp ?? 0} maximum={stats?.maxmp ?? 0} />
        <p className="character-sheet-meso">
          Meso: <span>{groupedNumber(character.meso)}</span>
        </p>
      </div>
    </div>
  );
}

function itemsOf(state: CharacterDetailsState, list: TabList): InventoryItem[] {
  return (state.inventory?.[list] ?? []) as InventoryItem[];
}

function Inventory({ state }: { state: CharacterDetailsState }) {
  const [tab, setTab] = useState<TabList>('equipped');
  const label = TABS.find((entry) => entry.list === tab)!.label;
  const items = itemsOf(state, tab);
  let grid;
  if (state.inventoryLoading) grid = <p className="inventory-note">Loading inventory...</p>;
  else if (!state.inventory) grid = <p className="inventory-note">Inventory not available</p>;
  else if (items.length === 0) grid = <p className="inventory-note">{`No items in ${label}`}</p>;
  else grid = <ItemGrid items={items} />;
  return (
    <div className="inventory">
      <div className="inventory-tabs" role="tablist">
        {TABS.map((entry) => {
          const count = itemsOf(state, entry.list).length;
          return (
            <button key={entry.list} type="button" role="tab" aria-selected={entry.list === tab} className="inventory-tab" onClick={() => setTab(entry.list)}>
              {entry.label}
              {count > 0 && <span className="inventory-count">{count}</span>}
            </button>
          );
        })}
      </div>
      <div className="inventory-grid">{grid}</div>
    </div>
  );
}

function ItemGrid({ items }: { items: InventoryItem[] }) {
  return (
    <ul className="item-grid">
      {items.map((item, index) => (
        <Tooltip key={item.id ?? `${item.itemId}-${index}`} text={`Item #${item.itemId}`}>
          <li className="item-cell">
            <ItemIcon itemId={item.itemId} />
            {item.quantity > 1 && <span className="item-quantity">{item.quantity}</span>}
          </li>
        </Tooltip>
      ))}
    </ul>
  );
}

// The order in which the game's character selection lists the characters.
import { useState } from 'react';
import { Dialog } from '../dialogs/Dialog';
import { Portrait } from './Pictures';
import type { ReorderDraft, ReorderState } from './ReorderDraft';
import { Tooltip } from '../look/Tooltip';

export function ReorderDialog({ draft, state }: { draft: ReorderDraft; state: ReorderState }) {
  const [dragged, setDragged] = useState<number | null>(null);
  const last = state.order.length - 1;
  const locked = state.saving || state.saved;
  return (
    <Dialog labelledBy="reorder-title" className="reorder-modal" onClose={draft.close} closeOnBackdrop>
      <header className="character-sub-header">
        <h2 id="reorder-title">Reorder Characters</h2>
        <button type="button" className="modal-close" aria-label="Close" disabled={state.saving} onClick={draft.close}>
          ×
        </button>
      </header>
      {state.error && <p className="modal-error" role="alert">{state.error}</p>}
      {state.success && <p className="modal-success" role="status">{state.success}</p>}
      <p className="character-sub-hint">Drag or use arrows to set character select order. Position 1 is selected first when entering the game.</p>
      <ol className="reorder-list">
        {state.order.map((character, index) => (
          <li
            key={character.id}
            className={`reorder-row${dragged === index ? ' dragging' : ''}`}
            draggable={!locked}
            onDragStart={() => setDragged(index)}
            onDragEnd={() => setDragged(null)}
            onDragOver={(event) => event.preventDefault()}
            onDrop={(event) => {
              event.preventDefault();
              if (dragged !== null) draft.move(dragged, index);
              setDragged(null);
            }}
          >
            <span className="reorder-position">{index + 1}</span>
            <Portrait name={character.name} className="character-portrait character-portrait--small" />
            <span className="reorder-name">{character.name}</span>
            <span className="reorder-level">{`Lv.${character.level} ${character.job}`}</span>
            <span className="reorder-arrows">
              <Tooltip text="Move up">
                <button type="button" aria-label="Move up" disabled={index === 0 || locked} onClick={() => draft.move(index, index - 1)}>
                  ▲
                </button>
              </Tooltip>
              <Tooltip text="Move down">
                <button type="button" aria-label="Move down" disabled={index === last || locked} onClick={() => draft.move(index, index + 1)}>
                  ▼
                </button>
              </Tooltip>
            </span>
          </li>
        ))}
      </ol>
      <div className="character-sub-buttons">
        <button type="button" disabled={state.saving} onClick={draft.close}>
          Cancel
        </button>
        <button type="button" className="primary" disabled={state.saving || state.saved} onClick={() => void draft.save()}>
          {state.saving ? 'Saving...' : 'Save Order'}
        </button>
      </div>
    </Dialog>
  );
}

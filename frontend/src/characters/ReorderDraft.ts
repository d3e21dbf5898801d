// The order being edited in the reorder dialog. A refused save puts the order back as it was when
// the dialog opened and keeps the dialog open with the refusal.
import type { AccountApi, Character } from '../account/AccountApi';
import { Store, delay } from '../state/store';

export interface ReorderState {
  open: boolean;
  original: Character[];
  order: Character[];
  saving: boolean;
  saved: boolean;
  error: string | null;
  success: string | null;
}

export const REORDER_FAILED = 'Failed to reorder characters';
export const REORDER_CLOSE_MS = 1500;

type Operations = Pick<AccountApi, 'reorderCharacters' | 'refreshCharacters'>;

// The list with the row at `from` taken out and put in at `to`.
export function moveRow<T>(list: readonly T[], from: number, to: number): T[] {
  const moved = [...list];
  if (from === to || from < 0 || to < 0 || from >= list.length || to >= list.length) return moved;
  const [row] = moved.splice(from, 1);
  moved.splice(to, 0, row!);
  return moved;
}

export class ReorderDraft extends Store<ReorderState> {
  readonly #account: Operations;
  readonly #closeDelayMs: number;
  #run = 0;

  constructor(account: Operations, closeDelayMs = REORDER_CLOSE_MS) {
    super({ open: false, original: [], order: [], saving: false, saved: false, error: null, success: null });
    this.#account = account;
    this.#closeDelayMs = closeDelayMs;
  }

  readonly open = (characters: Character[]): void => {
    ++this.#run;
    this.update({ open: true, original: [...characters], order: [...characters], saving: false, saved: false, error: null, success: null });
  };

  // While saving the dialog stays open.
  readonly close = (): void => {
    if (this.state.saving) return;
    ++this.#run;
    this.update({ open: false, saved: false, error: null, success: null });
  };

  readonly move = (from: number, to: number): void => {
    if (this.state.saving || this.state.saved) return;
    this.update({ order: moveRow(this.state.order, from, to) });
  };

  readonly save = async (): Promise<void> => {
    const { open, saving, saved, order, original } = this.state;
    if (!open || saving || saved) return;
    const run = ++this.#run;
    this.update({ saving: true, error: null, success: null });
    try {
      const reply = await this.#account.reorderCharacters(order.map((character) => character.id));
      if (run !== this.#run) return;
      if (!reply.success) {
        this.update({ saving: false, order: [...original], error: reply.message });
        return;
      }
      this.update({ saving: false, saved: true, success: reply.message });
      void this.#account.refreshCharacters();
      await delay(this.#closeDelayMs);
      if (run === this.#run) this.close();
    } catch {
      if (run === this.#run) this.update({ saving: false, order: [...original], error: REORDER_FAILED });
    }
  };
}

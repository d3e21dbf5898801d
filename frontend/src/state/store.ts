// A state holder's fields behind one subscription: views read a snapshot, the holder replaces it
// as a whole on every change, so a view never sees half of an update.
export type Listener = () => void;

export class Store<T extends object> {
  #state: T;
  readonly #listeners = new Set<Listener>();

  constructor(initial: T) {
    this.#state = initial;
  }

  get state(): T {
    return this.#state;
  }

  readonly subscribe = (listener: Listener): (() => void) => {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  };

  readonly snapshot = (): T => this.#state;

  protected update(patch: Partial<T>): void {
    const before = this.#state;
    this.#state = { ...before, ...patch };
    this.changed(before);
    for (const listener of [...this.#listeners]) listener();
  }

  // Called after every update with the fields as they were before it.
  protected changed(_before: T): void {}
}

export function delay(ms: number): Promise<void> {
  return new Promise((done) => setTimeout(done, ms));
}

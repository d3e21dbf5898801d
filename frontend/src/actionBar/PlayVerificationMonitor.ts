// Follows the play state of the native side. The verification path is switched off in this
// build: the main window only ever cancels, and nothing shows the status.
import { invoke } from '../bridge/bridge';
import type { PlayGateView } from '../bridge/records';
import { Store } from '../state/store';

export interface PlayVerificationState {
  status: PlayGateView;
  running: boolean;
}

export const POLL_INTERVAL_MS = 750;

const RESET: PlayGateView = { state: 'verificationRequired', message: 'Verification required', playEnabled: false };
const UNAVAILABLE = 'serviceTemporarilyUnavailable';
const ACTIVE_STATES = new Set([
  'openingVerification',
  'waitingForCloudflare',
  'verifyingAccount',
  'assigningGateway',
  'startingQuic',
  'startingSshFallback',
  'launchingGame',
  'gameSessionActive',
]);

export function isActive(state: PlayVerificationState): boolean {
  return state.running || ACTIVE_STATES.has(state.status.state);
}

export class PlayVerificationMonitor extends Store<PlayVerificationState> {
  #run = 0;
  #poll = 0;
  #timer: ReturnType<typeof setInterval> | undefined;

  constructor() {
    super({ status: RESET, running: false });
  }

  start(): void {
    if (this.#timer !== undefined) return;
    void this.#pollOnce();
    this.#timer = setInterval(() => void this.#pollOnce(), POLL_INTERVAL_MS);
  }

  dispose(): void {
    clearInterval(this.#timer);
    this.#timer = undefined;
  }

  async #pollOnce(): Promise<void> {
    const run = this.#run;
    const poll = ++this.#poll;
    try {
      const status = await invoke('get_play_verification_status');
      if (run !== this.#run || poll !== this.#poll) return;
      if (this.state.status.state === UNAVAILABLE && status.state === RESET.state) return;
      this.update({ status });
    } catch {
      // The next poll asks again.
    }
  }

  readonly verify = async (token: string, gamePath: string): Promise<boolean> => {
    if (isActive(this.state)) return false;
    const run = ++this.#run;
    this.update({ running: true, status: { state: 'openingVerification', message: 'Opening verification', playEnabled: false } });
    try {
      return await this.#attempts(run, token, gamePath);
    } finally {
      if (run === this.#run) this.update({ running: false });
    }
  };

  async #attempts(run: number, token: string, gamePath: string): Promise<boolean> {
    for (let attempt = 1; attempt <= 2; attempt += 1) {
      try {
        const status = await invoke('begin_play_verification', { token, gamePath });
        if (run !== this.#run) return false;
        this.update({ status });
        return status.playEnabled;
      } catch {
        if (run !== this.#run) return false;
      }
      let status: PlayGateView;
      try {
        status = await invoke('get_play_verification_status');
      } catch {
        if (run === this.#run) this.#set(UNAVAILABLE, 'Verification service is temporarily unavailable');
        return false;
      }
      if (run !== this.#run) return false;
      if (status.state === 'verificationExpired' && attempt === 1) {
        this.#set('openingVerification', 'Restarting verification');
        continue;
      }
      if (status.state === RESET.state) this.#set(UNAVAILABLE, 'Verification could not start. Please try again.');
      else this.update({ status });
      return false;
    }
    return false;
  }

  #set(state: string, message: string): void {
    this.update({ status: { state, message, playEnabled: false } });
  }

  readonly cancel = async (): Promise<void> => {
    const run = ++this.#run;
    this.update({ running: true, status: RESET });
    try {
      await invoke('cancel_play_verification');
    } catch {
      // The reset below stands either way.
    }
    if (run === this.#run) this.update({ running: false, status: RESET });
  };
}

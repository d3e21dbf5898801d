// The signed-in player's daily log-in status and votes: fetched on sign-in, dropped on sign-out.
import type { AccountApi } from '../account/AccountApi';
import type { WebReply } from '../bridge/records';
import { Store } from '../state/store';

export interface DailyRewardsState {
  dailyLogin: WebReply | null;
  voting: WebReply | null;
}

type Operations = Pick<AccountApi, 'getDailyLoginStatus' | 'getVotingStatus'>;

export class DailyRewards extends Store<DailyRewardsState> {
  readonly #account: Operations;
  // A reply that arrives after a sign-out, or a newer fetch, is dropped.
  #run = 0;

  constructor(account: Operations) {
    super({ dailyLogin: null, voting: null });
    this.#account = account;
  }

  readonly signedIn = (): void => {
    const run = ++this.#run;
    void this.#account.getVotingStatus().then((voting) => {
      if (run === this.#run && voting) this.update({ voting });
    });
    void this.refreshDailyLogin(run);
  };

  readonly refreshDailyLogin = async (run = this.#run): Promise<void> => {
    const dailyLogin = await this.#account.getDailyLoginStatus();
    if (run === this.#run && dailyLogin) this.update({ dailyLogin });
  };

  readonly signedOut = (): void => {
    ++this.#run;
    this.update({ dailyLogin: null, voting: null });
  };
}

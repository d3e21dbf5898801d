// The sub-dialogs of the details dialog: disconnect, upgrade and the merchant shop.
import type { ReactNode } from 'react';
import type { Character } from '../account/AccountApi';
import { Dialog } from '../dialogs/Dialog';
import type { CharacterDetails, CharacterDetailsState } from './CharacterDetails';
import { ItemIcon } from './Pictures';
import {
  STAT_CAP,
  STAT_PER_UNIT,
  clampAmount,
  compactNumber,
  costText,
  largestAmount,
  upgradeCost,
  type StatType,
} from './characterFormat';
import { groupedNumber } from '../look/figures';

interface ActionProps {
  character: Character;
  details: CharacterDetails;
  state: CharacterDetailsState;
  votePoints: number;
}

export function CharacterActionDialog(props: ActionProps) {
  const { state } = props;
  if (state.sub === 'disconnect') return <DisconnectDialog {...props} />;
  if (state.sub === 'upgrade') return <UpgradeDialog {...props} />;
  if (state.sub === 'shop') return <ShopDialog {...props} />;
  return null;
}

function SubDialog({ title, variant, details, state, children }: { title: string; variant?: string; details: CharacterDetails; state: CharacterDetailsState; children: ReactNode }) {
  return (
    <Dialog labelledBy="character-sub-title" className={`character-sub${variant ? ` character-sub--${variant}` : ''}`} onClose={details.closeSub} closeOnBackdrop>
      <header className="character-sub-header">
        <h3 id="character-sub-title">{title}</h3>
        <button type="button" className="modal-close" aria-label="Close" onClick={details.closeSub}>
          ×
        </button>
      </header>
      {state.actionError && <p className="modal-error" role="alert">{state.actionError}</p>}
      {state.actionSuccess && <p className="modal-success" role="status">{state.actionSuccess}</p>}
      {children}
    </Dialog>
  );
}

function DisconnectDialog({ character, details, state }: ActionProps) {
  return (
    <SubDialog title="Disconnect Character" variant="danger" details={details} state={state}>
      <p>{`Are you sure you want to disconnect ${character.name}?`}</p>
      <p className="character-sub-hint">Use this if your character is stuck or unable to log in.</p>
      <div className="character-sub-buttons">
        <button type="button" onClick={details.closeSub}>
          Cancel
        </button>
        <button type="button" className="danger" disabled={state.running || state.succeeded} onClick={() => void details.disconnect(character.name)}>
          {state.running ? 'Disconnecting...' : 'Disconnect'}
        </button>
      </div>
    </SubDialog>
  );
}

const QUICK_AMOUNTS = [1, 10, 50, 100];

function UpgradeDialog({ character, details, state, votePoints }: ActionProps) {
  const stats = character.stats;
  const current = (type: StatType) => (type === 'maxhp' ? stats?.maxhp : stats?.maxmp) ?? 0;
  const largest = largestAmount(current(state.statType));
  const unit = state.statType === 'maxhp' ? 'HP' : 'MP';
  const cost = upgradeCost(state.amount, state.paymentType);
  const available = state.paymentType === 'meso' ? character.meso : votePoints;
  const insufficient = available < cost;
  const capped = largest <= 0;
  const setAmount = (value: number) => details.setAmount(clampAmount(value, largest));
  return (
    <SubDialog title="Upgrade Stats" details={details} state={state}>
      <fieldset className="upgrade-choice">
        <legend>Stat Type</legend>
        {(['maxhp', 'maxmp'] as const).map((type) => (
          <label key={type} className={state.statType === type ? 'chosen' : ''}>
            <input type="radio" name="stat-type" checked={state.statType === type} onChange={() => details.setStatType(type)} />
            <span>{type === 'maxhp' ? 'Max HP' : 'Max MP'}</span>
            <small>{`${groupedNumber(current(type))} / ${groupedNumber(STAT_CAP)}`}</small>
          </label>
        ))}
      </fieldset>
      <fieldset className="upgrade-choice">
        <legend>Payment Method</legend>
        <label className={state.paymentType === 'meso' ? 'chosen' : ''}>
          <input type="radio" name="payment-type" checked={state.paymentType === 'meso'} onChange={() => details.setPaymentType('meso')} />
          <span>Meso</span>
          <small>{`${compactNumber(character.meso)} available`}</small>
        </label>
        <label className={state.paymentType === 'votepoint' ? 'chosen' : ''}>
          <input type="radio" name="payment-type" checked={state.paymentType === 'votepoint'} onChange={() => details.setPaymentType('votepoint')} />
          <span>Vote Points</span>
          <small>{`${votePoints} available`}</small>
        </label>
      </fieldset>
      <div className="upgrade-amount">
        <label htmlFor="upgrade-amount-field">{`Amount (x${STAT_PER_UNIT} ${unit} per unit)`}</label>
        <div className="upgrade-amount-row">
          <button type="button" disabled={state.amount <= 1} onClick={() => setAmount(state.amount - 1)}>
            -
          </button>
          <input id="upgrade-amount-field" type="number" value={state.amount} onChange={(event) => setAmount(parseInt(event.target.value, 10))} />
          <button type="button" disabled={state.amount >= largest} onClick={() => setAmount(state.amount + 1)}>
            +
          </button>
        </div>
        <div className="upgrade-quick">
          {QUICK_AMOUNTS.map((amount) => (
            <button key={amount} type="button" disabled={amount > largest} onClick={() => setAmount(amount)}>
              {amount}
            </button>
          ))}
          <button type="button" disabled={capped} onClick={() => setAmount(largest)}>
            Max
          </button>
        </div>
      </div>
      <dl className="upgrade-summary">
        <div>
          <dt>Stat Increase:</dt>
          <dd>{`+${groupedNumber(state.amount * STAT_PER_UNIT)} ${unit}`}</dd>
        </div>
        <div className={insufficient ? 'insufficient' : ''}>
          <dt>Cost:</dt>
          <dd>{costText(cost, state.paymentType)}</dd>
        </div>
      </dl>
      {insufficient && <p className="upgrade-warning">{state.paymentType === 'meso' ? 'Insufficient meso' : 'Insufficient vote points'}</p>}
      {capped && <p className="upgrade-warning">Maximum stat reached</p>}
      <div className="character-sub-buttons">
        <button type="button" className="primary" disabled={state.running || insufficient || capped || state.succeeded} onClick={() => void details.upgrade()}>
          {state.running ? 'Upgrading...' : 'Upgrade'}
        </button>
      </div>
    </SubDialog>
  );
}

function ShopDialog({ character, details, state }: ActionProps) {
  let body: ReactNode;
  if (state.shopLoading) body = <p className="inventory-note">Loading shop items...</p>;
  else if (!state.shopItems || state.shopItems.length === 0)
    body = (
      <div className="inventory-note">
        <p>No items for sale</p>
        <p className="character-sub-hint">This character doesn&apos;t have a merchant set up.</p>
      </div>
    );
  else
    body = (
      <ul className="shop-grid">
        {state.shopItems.map((item, index) => (
          <li key={`${item.itemId}-${index}`} className="shop-item">
            <span className="shop-icon">
              <ItemIcon itemId={item.itemId} />
              {item.quantity > 1 && <span className="item-quantity">{item.quantity}</span>}
            </span>
            <span className="shop-name">{`Item #${item.itemId}`}</span>
            <span className="shop-price">{`${compactNumber(item.price)} meso`}</span>
            {item.bundles > 1 && <span className="shop-bundles">{`${item.bundles} bundles`}</span>}
          </li>
        ))}
      </ul>
    );
  return (
    <SubDialog title={`${character.name}'s FM Shop`} variant="wide" details={details} state={state}>
      {body}
    </SubDialog>
  );
}

// The channel and client rows of the login panel.
import type { GameClientKind } from '../bridge/records';
import type { GameClientChoiceState } from '../actionBar/GameClientChoice';
import { MAX_CHANNEL } from './LoginSession';
import { Tooltip } from '../look/Tooltip';

const CHANNELS = Array.from({ length: MAX_CHANNEL }, (_, index) => index + 1);

interface ChannelRowProps {
  channel: number;
  autoLogin: boolean;
  onChange: (channel: number) => void;
}

export function ChannelRow({ channel, autoLogin, onChange }: ChannelRowProps) {
  const tooltip = autoLogin ? 'Channel to enter after Auto Login' : 'Turn on Auto Login to pick a channel';
  return (
    <div className="login-row">
      <label className="login-row-label" htmlFor="login-channel">
        Channel
      </label>
      <Tooltip text={tooltip}>
        <select id="login-channel" className="select" value={channel} disabled={!autoLogin} onChange={(event) => onChange(Number(event.target.value))}>
          <option value={0}>Auto</option>
          {CHANNELS.map((number) => (
            <option key={number} value={number}>
              Ch. {number}
            </option>
          ))}
        </select>
      </Tooltip>
      <span className="login-row-description">Channel Auto Login enters</span>
    </div>
  );
}

interface ClientRowProps {
  choice: GameClientChoiceState;
  disabled: boolean;
  onSelect: (kind: GameClientKind) => void;
}

export function ClientRow({ choice, disabled, onSelect }: ClientRowProps) {
  const classic = choice.client.selected === 'classic';
  const description = choice.error ?? (classic ? 'Old Zarn.exe: retiring soon, limited support' : 'New Zarn client (recommended)');
  const style = choice.error ? 'login-row-description panel-error-text' : classic ? 'login-row-description game-client-retiring' : 'login-row-description';
  return (
    <div className="login-row">
      <label className="login-row-label" htmlFor="login-client">
        Client
      </label>
      <Tooltip text={`Play starts ${choice.executableName}`}>
        <select id="login-client" className="select" value={choice.client.selected} disabled={disabled} onChange={(event) => onSelect(event.target.value as GameClientKind)}>
          <option value="new">New</option>
          <option value="classic">Old (retiring)</option>
        </select>
      </Tooltip>
      <span className={style}>{description}</span>
    </div>
  );
}

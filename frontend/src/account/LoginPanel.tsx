// The login panel at the top of the left side bar: sign-in to the web service and the game login
// share one pair of fields.
import { useEffect, useState } from 'react';
import type { GameClientKind } from '../bridge/records';
import type { GameClientChoiceState } from '../actionBar/GameClientChoice';
import { sitePage, useLinkOpener } from '../frame/links';
import type { AccountApi, AccountState } from './AccountApi';
import { isSignedIn } from './AccountApi';
import { ChannelRow, ClientRow } from './LoginRows';
import type { LoginSession, LoginSessionState } from './LoginSession';
import { Switch } from './Switch';
import { groupedNumber } from '../look/figures';
import { Tooltip } from '../look/Tooltip';

export interface LoginPanelProps {
  account: AccountApi;
  accountState: AccountState;
  session: LoginSession;
  sessionState: LoginSessionState;
  clientChoice: GameClientChoiceState;
  clientRowDisabled: boolean;
  onSelectClient: (kind: GameClientKind) => void;
  launcherUpdateNotice: string;
}

const plain = (value: unknown) => String(typeof value === 'number' && Number.isFinite(value) ? value : 0);

function UserStats({ user }: { user: Record<string, unknown> }) {
  const figures = [
    ['Vote Points', plain(user.votePoints)],
    ['Glimmer Points', groupedNumber(user.glimmerPoint)],
    ['Cash Credit', groupedNumber(user.cashCredit)],
    ['Char Slots', plain(user.characterSlots)],
  ];
  return (
    <dl className="user-stats-panel">
      {figures.map(([label, value]) => (
        <div key={label} className="user-stat">
          <dt>{label}</dt>
          <dd>{value}</dd>
        </div>
      ))}
    </dl>
  );
}

function Field({ id, label, type, autoComplete, value, onChange }: {
  id: string;
  label: string;
  type: string;
  autoComplete: string;
  value: string;
  onChange: (value: string) => void;
}) {
  return (
    <div className="floating-field">
      <input
        id={id}
        type={type}
        className="text-input"
        placeholder=" "
        autoComplete={autoComplete}
        spellCheck={false}
        value={value}
        onChange={(event) => onChange(event.target.value)}
      />
      <label htmlFor={id}>{label}</label>
    </div>
  );
}

export function LoginPanel(props: LoginPanelProps) {
  const { account, accountState, session, sessionState } = props;
  const signedIn = isSignedIn(accountState);
  const [hint, setHint] = useState(false);
  const [openLink, linkFailure] = useLinkOpener();
  const { username, password, autoLogin } = sessionState;

  useEffect(() => setHint(false), [username, password, autoLogin]);

  const signIn = () => {
    if (username === '' || password === '') setHint(true);
    else void account.login(username, password);
  };
  const error = sessionState.error ?? accountState.error;
  const userName = typeof accountState.user?.username === 'string' ? accountState.user.username : '';
  const rows = (
    <>
      <ChannelRow channel={sessionState.launchChannel} autoLogin={autoLogin} onChange={session.setLaunchChannel} />
      <ClientRow choice={props.clientChoice} disabled={props.clientRowDisabled} onSelect={props.onSelectClient} />
    </>
  );

  return (
    <section className="panel login-panel glass" aria-labelledby="login-title">
      <div className="panel-title-row">
        <h2 id="login-title" className="panel-title">
          {signedIn ? `Welcome, ${userName}` : 'Auto Login'}
        </h2>
        {signedIn ? (
          <button type="button" className="link-btn" onClick={account.logout}>
            Logout
          </button>
        ) : (
          <button type="button" className="link-btn" onClick={() => openLink(sitePage('/register'))}>
            Register
          </button>
        )}
      </div>
      {hint && <p className="login-hint">Enter username and password</p>}
      {props.launcherUpdateNotice && <p className="login-hint launcher-quiet-notice">{props.launcherUpdateNotice}</p>}
      {error && (
        <Tooltip text={error}>
          <p className="panel-error" role="alert">
            {error}
          </p>
        </Tooltip>
      )}
      {linkFailure && (
        <Tooltip text={linkFailure}>
          <p className="panel-error" role="alert">
            {linkFailure}
          </p>
        </Tooltip>
      )}
      {signedIn ? (
        <>
          <UserStats user={accountState.user!} />
          <div className="site-links">
            <button type="button" className="btn btn-small" onClick={() => openLink(sitePage('/rankings'))}>
              Rankings
            </button>
            <button type="button" className="btn btn-small" onClick={() => openLink(sitePage('/dashboard'))}>
              Dashboard
            </button>
          </div>
          <Switch label="Auto Login" checked={autoLogin} onChange={session.setAutoLogin} />
          {rows}
        </>
      ) : (
        <form
          className="login-form"
          onSubmit={(event) => {
            event.preventDefault();
            signIn();
          }}
        >
          <Field id="login-username" label="Username" type="text" autoComplete="username" value={username} onChange={session.setUsername} />
          <Field id="login-password" label="Password" type="password" autoComplete="current-password" value={password} onChange={session.setPassword} />
          <Switch label="Auto Login" description="Automatically log in when launching the game" checked={autoLogin} onChange={session.setAutoLogin}>
            <button type="submit" className="btn btn-primary btn-small login-btn" disabled={accountState.isLoading} aria-busy={accountState.isLoading}>
              {accountState.isLoading && <span className="spinner" aria-hidden="true" />}
              Login
            </button>
          </Switch>
          {rows}
          <Switch
            label="Remember Me"
            description="Save credentials for future sessions"
            checked={sessionState.rememberMe}
            onChange={(checked) => void session.setRememberMe(checked)}
          />
          {sessionState.savedUsername !== null && (
            <div className="saved-login">
              <span>Saved as: {sessionState.savedUsername}</span>
              <button type="button" className="link-btn" onClick={() => void session.clearSavedLogin()}>
                Clear Saved
              </button>
            </div>
          )}
        </form>
      )}
    </section>
  );
}

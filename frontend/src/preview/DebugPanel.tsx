import { LOCAL_SETTING, removeSetting, writeSetting } from '../storage/localSettings';

// Preview mode only: switches the substitutes and reloads the page.
const ACTIONS: { label: string; apply: () => void }[] = [
  { label: 'Needs Update', apply: () => writeSetting(LOCAL_SETTING.mockHasUpdates, 'true') },
  { label: 'Ready to Play', apply: () => writeSetting(LOCAL_SETTING.mockHasUpdates, 'false') },
  { label: 'Server Offline', apply: () => writeSetting(LOCAL_SETTING.mockServerOffline, 'true') },
  { label: 'Server Online', apply: () => removeSetting(LOCAL_SETTING.mockServerOffline) },
];

export function DebugPanel() {
  return (
    <div className="debug-panel" role="region" aria-label="Debug Panel">
      <div className="debug-panel-title">Debug Panel</div>
      {ACTIONS.map(({ label, apply }) => (
        <button
          key={label}
          type="button"
          onClick={() => {
            apply();
            window.location.reload();
          }}
        >
          {label}
        </button>
      ))}
    </div>
  );
}

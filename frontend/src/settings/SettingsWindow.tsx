// The settings window's page.
export function SettingsWindow() {
  return (
    <div className="settings-window">
      <h1 className="settings-header">Zarn Settings</h1>
    </div>
  );
}

// The tabbed settings form.
import { Dialog } from '../dialogs/Dialog';
import { AdvancedTab } from './AdvancedTab';
import { GeneralTab } from './GeneralTab';
import { Spinner } from './controls';
import { WidgetTab } from './WidgetTab';
import { useSettingsForm, type SettingsForm, type Tab } from './useSettingsForm';

const TABS: readonly { id: Tab; label: string }[] = [
  { id: 'general', label: 'General' },
  { id: 'widget', label: 'Widget' },
  { id: 'advanced', label: 'Advanced' },
];

function SaveErrorBox({ form }: { form: SettingsForm }) {
  if (form.saveError === null) return null;
  return (
    <Dialog labelledBy="save-error-text" className="modal" role="alertdialog" onClose={form.dismissSaveError}>
      <div className="modal-body">
        <p id="save-error-text">{form.saveError}</p>
      </div>
      <div className="modal-actions">
        <button type="button" className="btn btn-primary" onClick={form.dismissSaveError}>
          OK
        </button>
      </div>
    </Dialog>
  );
}

function TabContent({ form, hasDirectX, gamePath }: { form: SettingsForm; hasDirectX: boolean; gamePath: string | null }) {
  if (form.tab === 'widget') return <WidgetTab form={form} />;
  if (form.tab === 'advanced') return <AdvancedTab form={form} />;
  return <GeneralTab form={form} hasDirectX={hasDirectX} gamePath={gamePath} />;
}

export function SettingsPanel({ gamePath, hasDirectX }: { gamePath: string | null; hasDirectX: boolean }) {
  const form = useSettingsForm(gamePath);
  if (form.loading) return <Spinner text="Loading settings..." />;
  if (form.edited === null) return <div className="settings-failed">Failed to load settings</div>;
  const checkFailed = Object.keys(form.fieldErrors).length > 0;
  return (
    <div className="settings-panel">
      <div className="settings-tabs" role="tablist">
        {TABS.map(({ id, label }) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={form.tab === id}
            className={form.tab === id ? 'settings-tab active' : 'settings-tab'}
            onClick={() => form.setTab(id)}
          >
            {label}
          </button>
        ))}
      </div>
      <div className="settings-content" role="tabpanel">
        <TabContent form={form} hasDirectX={hasDirectX} gamePath={gamePath} />
      </div>
      <div className="settings-actions">
        {checkFailed && (
          <span className="settings-check-failed" role="alert">
            Some values are not valid; nothing was saved.
          </span>
        )}
        <button type="button" className="btn" onClick={() => void form.cancel()}>
          Cancel
        </button>
        <button type="button" className="btn btn-primary" disabled={form.saving} onClick={() => void form.save()}>
          {form.saving ? 'Saving...' : 'Save & Close'}
        </button>
      </div>
      <SaveErrorBox form={form} />
    </div>
  );
}

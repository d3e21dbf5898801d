import { Check, Group } from './controls';
import { DISPLAY_SCALES, MONITOR_RESOLUTIONS, parseSizeValue, scaledSize, sizeText, sizeValue } from './settingsForm';
import { cssScreenSize, type SettingsForm } from './useSettingsForm';

function DisplaySettings({ form }: { form: SettingsForm }) {
  const { edited, fullscreen, displayScale } = form;
  if (edited === null) return null;
  const shown = edited.monitor ?? edited.loaded;
  return (
    <Group title="Display Settings">
      <div className="settings-field settings-inline">
        <Check label="Fullscreen (Native Resolution)" checked={fullscreen} onChange={form.setFullscreen} />
        {fullscreen && <span className="settings-value">{sizeText(cssScreenSize())}</span>}
      </div>
      <label className="settings-field">
        <span className="settings-label">Monitor Resolution</span>
        <select
          aria-label="Monitor Resolution"
          value={edited.monitor ? sizeValue(edited.monitor) : ''}
          disabled={fullscreen}
          onChange={(event) => {
            const size = parseSizeValue(event.target.value);
            if (size) form.chooseMonitor(size);
          }}
        >
          {edited.monitor === null && <option value="">{sizeText(edited.loaded)}</option>}
          {MONITOR_RESOLUTIONS.map((size) => (
            <option key={sizeValue(size)} value={sizeValue(size)}>
              {sizeText(size)}
            </option>
          ))}
        </select>
      </label>
      <label className="settings-field">
        <span className="settings-label">Windows Display Scale</span>
        <select aria-label="Windows Display Scale" value={String(displayScale)} disabled={fullscreen} onChange={(event) => form.setDisplayScale(Number(event.target.value))}>
          {!DISPLAY_SCALES.includes(displayScale) && <option value={String(displayScale)}>{displayScale}%</option>}
          {DISPLAY_SCALES.map((scale) => (
            <option key={scale} value={String(scale)}>
              {scale}%
            </option>
          ))}
        </select>
        <span className="settings-hint">Match this to your Windows display scaling setting</span>
      </label>
      {!fullscreen && displayScale !== 100 && (
        <div className="settings-field">
          <span className="settings-label">Effective Resolution</span>
          <span className="settings-value">{sizeText(edited.monitor ? scaledSize(shown, displayScale) : shown)}</span>
          <span className="settings-hint">Actual window size due to scaling</span>
        </div>
      )}
    </Group>
  );
}

export function GeneralTab({ form, hasDirectX, gamePath }: { form: SettingsForm; hasDirectX: boolean; gamePath: string | null }) {
  const config = form.edited!.config;
  return (
    <>
      <DisplaySettings form={form} />
      <Group title="Game Options">
        <Check
          label="Enable Extended QuickSlots"
          hint="Enables additional keyboard quickslots"
          checked={config.enable_quick_slots}
          onChange={(on) => form.change('enable_quick_slots', on)}
        />
        <Check
          label="Enable Discord Rich Presence"
          hint="Shows game status in Discord"
          checked={config.enable_discord}
          onChange={(on) => form.change('enable_discord', on)}
        />
      </Group>
      <Group title="Launcher Settings">
        <Check
          label="Check for updates on startup"
          hint="Automatically verify game files when launcher starts"
          checked={form.autoCheckUpdates}
          onChange={form.setAutoCheckUpdates}
        />
      </Group>
      <Group title="System Status">
        <div className="settings-status">
          <span className="settings-label">DirectX 9</span>
          <span className={hasDirectX ? 'status-ok' : 'status-error'}>{hasDirectX ? '✅ Installed' : '❌ Not Installed'}</span>
        </div>
        <div className="settings-status">
          <span className="settings-label">Game Path</span>
          <span className="settings-path">{gamePath}</span>
        </div>
      </Group>
    </>
  );
}

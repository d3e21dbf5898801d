import { Check, Group } from './controls';
import { TOGGLE_KEYS, alphaPercent } from './settingsForm';
import type { SettingsForm } from './useSettingsForm';

const ELEMENTS = [
  ['Show HP Bar', 'show_hp'],
  ['Show MP Bar', 'show_mp'],
  ['Show EXP Bar', 'show_exp'],
  ['Show EXP Tracker', 'show_exp_tracker'],
  ['Auto-start Damage Tracking', 'auto_start_damage_tracking'],
] as const;

export function WidgetTab({ form }: { form: SettingsForm }) {
  const config = form.edited!.config;
  const percent = alphaPercent(config.widget_alpha);
  return (
    <>
      <Group title="Widget Display">
        <Check label="Show Widget on Startup" checked={config.widget_visible} onChange={(on) => form.change('widget_visible', on)} />
        <label className="settings-field">
          <span className="settings-label">Toggle Key</span>
          <select aria-label="Toggle Key" value={config.widget_toggle_key} onChange={(event) => form.change('widget_toggle_key', event.target.value)}>
            {!TOGGLE_KEYS.includes(config.widget_toggle_key) && <option value={config.widget_toggle_key}>{config.widget_toggle_key}</option>}
            {TOGGLE_KEYS.map((key) => (
              <option key={key} value={key}>
                {key}
              </option>
            ))}
          </select>
        </label>
        <label className="settings-field">
          <span className="settings-label">Transparency</span>
          <span className="settings-slider">
            <input
              type="range"
              aria-label="Transparency"
              min={0}
              max={100}
              value={percent}
              onChange={(event) => form.change('widget_alpha', Number(event.target.value) / 100)}
            />
            <span className="settings-value">{percent}%</span>
          </span>
        </label>
      </Group>
      <Group title="Widget Elements">
        {ELEMENTS.map(([label, key]) => (
          <Check key={key} label={label} checked={config[key]} onChange={(on) => form.change(key, on)} />
        ))}
      </Group>
    </>
  );
}

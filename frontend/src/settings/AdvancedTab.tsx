import { Group } from './controls';
import type { NumberKey } from './settingsForm';
import type { SettingsForm } from './useSettingsForm';

const POSITIONS: readonly { label: string; x: NumberKey; y: NumberKey }[] = [
  { label: 'Main Window', x: 'main_window_x', y: 'main_window_y' },
  { label: 'Damage Popout', x: 'damage_popout_x', y: 'damage_popout_y' },
  { label: 'EXP Popout', x: 'exp_popout_x', y: 'exp_popout_y' },
];

function NumberInput({ form, field, placeholder, label, min, max }: {
  form: SettingsForm;
  field: NumberKey;
  placeholder?: string;
  label: string;
  min?: number;
  max?: number;
}) {
  const error = form.fieldErrors[field];
  return (
    <input
      type="number"
      step={1}
      min={min}
      max={max}
      className={error ? 'settings-number invalid' : 'settings-number'}
      aria-label={label}
      aria-invalid={error !== undefined}
      placeholder={placeholder}
      value={form.edited!.numbers[field]}
      onChange={(event) => form.changeNumber(field, event.target.value)}
    />
  );
}

function FieldError({ form, fields }: { form: SettingsForm; fields: NumberKey[] }) {
  const messages = fields.map((field) => form.fieldErrors[field]).filter((text) => text !== undefined);
  return messages.length > 0 ? <div className="settings-field-error">{messages.join('; ')}</div> : null;
}

export function AdvancedTab({ form }: { form: SettingsForm }) {
  return (
    <>
      <Group title="Debug Settings">
        <label className="settings-field">
          <span className="settings-label">DLL Load Delay (ms)</span>
          <NumberInput form={form} field="sleep_time" label="DLL Load Delay (ms)" min={0} max={1000} />
          <span className="settings-hint">Increase if game fails to launch (0-160 recommended)</span>
          <FieldError form={form} fields={['sleep_time']} />
        </label>
      </Group>
      <Group title="Window Positions">
        <div className="settings-hint">Set to -1 to use default positions</div>
        {POSITIONS.map(({ label, x, y }) => (
          <div key={label} className="settings-field">
            <span className="settings-label">{label}</span>
            <span className="settings-pair">
              <NumberInput form={form} field={x} placeholder="X" label={`${label} X`} />
              <NumberInput form={form} field={y} placeholder="Y" label={`${label} Y`} />
            </span>
            <FieldError form={form} fields={[x, y]} />
          </div>
        ))}
      </Group>
    </>
  );
}

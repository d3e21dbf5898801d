import { useId, type ReactNode } from 'react';

interface SwitchProps {
  label: string;
  description?: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
  // At the row's end (the inline Login button).
  children?: ReactNode;
}

export function Switch({ label, description, checked, onChange, children }: SwitchProps) {
  const describedBy = useId();
  return (
    <div className="login-switch-row">
      <label className="login-switch">
        <span className="switch">
          <input
            type="checkbox"
            role="switch"
            checked={checked}
            aria-describedby={description ? describedBy : undefined}
            onChange={(event) => onChange(event.target.checked)}
          />
          <span className="switch-track" />
        </span>
        <span className="login-switch-label">{label}</span>
      </label>
      {children}
      {description && (
        <span id={describedBy} className="login-switch-description">
          {description}
        </span>
      )}
    </div>
  );
}

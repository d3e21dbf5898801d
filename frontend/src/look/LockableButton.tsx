import type { ReactNode } from 'react';
import { Tooltip } from './Tooltip';

interface LockableButtonProps {
  className: string;
  label?: string;
  // Why the button does nothing now; the button works while this is undefined.
  lockedBecause: string | undefined;
  // Off for a moment whose reason the button's own text gives ("Adding...").
  disabled?: boolean;
  onClick: () => void;
  children: ReactNode;
}

// A button that says why it is off: marked disabled for assistive technology but still under the
// pointer, since a disabled control gets no hover and so could show no tooltip.
export function LockableButton({ className, label, lockedBecause, disabled, onClick, children }: LockableButtonProps) {
  const locked = lockedBecause !== undefined;
  return (
    <Tooltip text={lockedBecause}>
      <button
        type="button"
        className={className}
        aria-label={label}
        aria-disabled={locked}
        disabled={disabled}
        onClick={() => {
          if (!locked) onClick();
        }}
      >
        {children}
      </button>
    </Tooltip>
  );
}

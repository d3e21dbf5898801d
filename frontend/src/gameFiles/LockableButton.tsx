import type { ReactNode } from 'react';
import { Tooltip } from '../look/Tooltip';

interface LockableButtonProps {
  className: string;
  label?: string;
  // Why the button does nothing now; the button works while this is undefined.
  lockedBecause: string | undefined;
  onClick: () => void;
  children: ReactNode;
}

// A button that says why it is off: marked disabled for assistive technology but still under the
// pointer, since a disabled control gets no hover and so could show no tooltip.
export function LockableButton({ className, label, lockedBecause, onClick, children }: LockableButtonProps) {
  const locked = lockedBecause !== undefined;
  return (
    <Tooltip text={lockedBecause}>
      <button
        type="button"
        className={className}
        aria-label={label}
        aria-disabled={locked}
        onClick={() => {
          if (!locked) onClick();
        }}
      >
        {children}
      </button>
    </Tooltip>
  );
}

// A dialog over the whole window: it takes the focus when it opens, keeps Tab inside, closes on
// Escape when it may be closed, and hands the focus back to where it was.
import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';

const FOCUSABLE = 'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

interface DialogProps {
  labelledBy: string;
  className: string;
  backdropClassName?: string;
  // Without it the dialog cannot be dismissed (the self-update overlay).
  onClose?: () => void;
  closeOnBackdrop?: boolean;
  // An alert dialog for a message the player must acknowledge.
  role?: 'dialog' | 'alertdialog';
  children: ReactNode;
}

function focusables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)];
}

export function Dialog({ labelledBy, className, backdropClassName, onClose, closeOnBackdrop, role = 'dialog', children }: DialogProps) {
  const box = useRef<HTMLDivElement>(null);
  // Read while rendering, before the window behind the dialog is made inert and loses the focus.
  const [before] = useState(() => (document.activeElement instanceof HTMLElement ? document.activeElement : null));

  useEffect(() => {
    const root = box.current!;
    (focusables(root)[0] ?? root).focus();
    return () => {
      if (before?.isConnected) before.focus();
    };
  }, [before]);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === 'Escape' && onClose) {
      event.stopPropagation();
      onClose();
      return;
    }
    if (event.key !== 'Tab') return;
    const list = focusables(box.current!);
    if (list.length === 0) {
      event.preventDefault();
      return;
    }
    const first = list[0]!;
    const last = list[list.length - 1]!;
    const active = document.activeElement;
    if (event.shiftKey && (active === first || !box.current!.contains(active))) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && (active === last || !box.current!.contains(active))) {
      event.preventDefault();
      first.focus();
    }
  };

  return (
    <div
      className={backdropClassName ?? 'modal-backdrop'}
      onMouseDown={(event) => {
        if (closeOnBackdrop && onClose && event.target === event.currentTarget) onClose();
      }}
    >
      <div
        ref={box}
        className={className}
        role={role}
        aria-modal="true"
        aria-labelledby={labelledBy}
        tabIndex={-1}
        onKeyDown={onKeyDown}
      >
        {children}
      </div>
    </div>
  );
}

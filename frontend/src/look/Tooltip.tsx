// The page draws its own tooltips: the webview's native ones are cut at the window's edge and
// cannot be kept off an open menu. One shows at a time, on hover or keyboard focus of its trigger,
// and goes on Escape or another key, on a press, when the pointer leaves or when the focus moves on.
import {
  cloneElement,
  useEffect,
  useId,
  useLayoutEffect,
  useRef,
  useSyncExternalStore,
  type FocusEvent,
  type KeyboardEvent as ReactKeyboardEvent,
  type MouseEvent,
  type ReactElement,
} from 'react';
import { createPortal } from 'react-dom';
import { placeTooltip, WINDOW_MARGIN } from './tooltipPlacement';
import './tooltip.css';

const KEEP_CLEAR_ATTRIBUTE = 'data-tooltip-clear';
// Spread on an element that no tooltip may cover.
export const KEEP_CLEAR = { [KEEP_CLEAR_ATTRIBUTE]: '' };

const MAX_WIDTH = 320;

let shownId: string | null = null;
const listeners = new Set<() => void>();

function setShown(id: string | null) {
  if (shownId === id) return;
  shownId = id;
  for (const listener of listeners) listener();
}

function subscribe(listener: () => void) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

// The innermost trigger under the pointer takes the event, as the innermost title attribute did.
const taken = new WeakSet<Event>();

interface TriggerProps {
  onMouseOver?: (event: MouseEvent<Element>) => void;
  onMouseLeave?: (event: MouseEvent<Element>) => void;
  onMouseDown?: (event: MouseEvent<Element>) => void;
  onKeyDown?: (event: ReactKeyboardEvent<Element>) => void;
  onFocus?: (event: FocusEvent<Element>) => void;
  onBlur?: (event: FocusEvent<Element>) => void;
  'aria-describedby'?: string;
}

function position(trigger: Element, bubble: HTMLElement) {
  const keepClear = [...document.querySelectorAll(`[${KEEP_CLEAR_ATTRIBUTE}]`)].map((area) => area.getBoundingClientRect());
  const size = bubble.getBoundingClientRect();
  const place = placeTooltip(trigger.getBoundingClientRect(), size, { width: innerWidth, height: innerHeight }, keepClear);
  bubble.style.left = `${place.left}px`;
  bubble.style.top = `${place.top}px`;
}

// Gives the one child element the tooltip `text`; without a text the child shows none.
export function Tooltip({ text, children }: { text: string | undefined; children: ReactElement<TriggerProps> }) {
  const id = useId();
  const trigger = useRef<Element | null>(null);
  const bubble = useRef<HTMLDivElement>(null);
  // Set by a press, which may open a menu over the trigger (a select's list is drawn outside the
  // page, so the pointer leaves the page and comes back on a choice): the tooltip stays away until
  // the pointer has moved on to another part of the page.
  const pressed = useRef(false);
  const shown = useSyncExternalStore(subscribe, () => shownId === id) && Boolean(text);
  const own = children.props;

  const show = (element: Element) => {
    trigger.current = element;
    setShown(id);
  };
  const hide = () => {
    if (shownId === id) setShown(null);
  };

  useEffect(() => {
    if (!text) hide();
  }, [text]);
  useEffect(() => hide, []);

  useEffect(() => {
    if (!shown) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') hide();
    };
    // Captured: a dialog stops the Escape that closes it before it reaches the document.
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [shown]);

  useLayoutEffect(() => {
    if (shown && trigger.current && bubble.current) position(trigger.current, bubble.current);
  }, [shown, text]);

  const withTooltip = cloneElement(children, {
    onMouseOver: (event: MouseEvent<Element>) => {
      own.onMouseOver?.(event);
      if (!text || taken.has(event.nativeEvent)) return;
      taken.add(event.nativeEvent);
      if (!pressed.current) show(event.currentTarget);
    },
    onMouseLeave: (event: MouseEvent<Element>) => {
      own.onMouseLeave?.(event);
      if (event.relatedTarget instanceof Node && !event.currentTarget.contains(event.relatedTarget)) pressed.current = false;
      hide();
    },
    // A press may open something the tooltip was not placed to keep clear of, such as a menu.
    onMouseDown: (event: MouseEvent<Element>) => {
      own.onMouseDown?.(event);
      pressed.current = true;
      hide();
    },
    onKeyDown: (event: ReactKeyboardEvent<Element>) => {
      own.onKeyDown?.(event);
      if (event.key !== 'Tab' && event.key !== 'Shift') hide();
    },
    onFocus: (event: FocusEvent<Element>) => {
      own.onFocus?.(event);
      // Focus that a press gave is no keyboard focus, whatever :focus-visible says (WebKit counts a select).
      if (text && !pressed.current && event.target === event.currentTarget && event.currentTarget.matches(':focus-visible')) show(event.currentTarget);
    },
    onBlur: (event: FocusEvent<Element>) => {
      own.onBlur?.(event);
      hide();
    },
    'aria-describedby': shown ? [own['aria-describedby'], id].filter(Boolean).join(' ') : own['aria-describedby'],
  });

  return (
    <>
      {withTooltip}
      {shown &&
        createPortal(
          <div ref={bubble} id={id} role="tooltip" className="tooltip" style={{ maxWidth: `min(${MAX_WIDTH}px, calc(100vw - ${2 * WINDOW_MARGIN}px))` }}>
            {text}
          </div>,
          document.body,
        )}
    </>
  );
}

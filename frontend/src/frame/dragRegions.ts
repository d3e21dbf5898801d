// The frameless window is moved by pressing on its surface or its title bar, except on the
// controls and on the parts that handle presses themselves.
const NOT_DRAGGABLE = 'button, input, select, textarea, a, label, .server-selector, .action-bar';

export function startsWindowDrag(target: Element, surface: Element): boolean {
  if (!surface.contains(target)) return false;
  const excluded = target.closest(NOT_DRAGGABLE);
  if (excluded && surface.contains(excluded)) return false;
  const titleBar = target.closest('.header');
  // Every direct child of the title bar handles its own presses; only the bar itself drags.
  if (titleBar && target !== titleBar) return false;
  return true;
}

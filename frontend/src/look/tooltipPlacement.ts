// Where a tooltip goes: next to its trigger, wholly inside the window and clear of the areas that
// must stay readable while it shows (an open menu's header).

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface Size {
  width: number;
  height: number;
}

// The least room left between a tooltip and the window's edge.
export const WINDOW_MARGIN = 6;
// The room between a tooltip and its trigger.
const GAP = 6;

function overlaps(a: Box, b: Box): boolean {
  return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height && b.top < a.top + a.height;
}

function clamp(value: number, low: number, high: number): number {
  return Math.max(low, Math.min(value, high));
}

// Below the trigger where it fits, else above, to the right or to the left, each moved along the
// edge to stay inside the window. The first of those that covers neither the trigger nor an area
// to keep clear wins.
export function placeTooltip(trigger: Box, size: Size, window: Size, keepClear: readonly Box[] = []): Box {
  const centredLeft = trigger.left + (trigger.width - size.width) / 2;
  const centredTop = trigger.top + (trigger.height - size.height) / 2;
  const sides = [
    { left: centredLeft, top: trigger.top + trigger.height + GAP },
    { left: centredLeft, top: trigger.top - GAP - size.height },
    { left: trigger.left + trigger.width + GAP, top: centredTop },
    { left: trigger.left - GAP - size.width, top: centredTop },
  ];
  const inside = sides.map((side) => ({
    left: clamp(side.left, WINDOW_MARGIN, window.width - WINDOW_MARGIN - size.width),
    top: clamp(side.top, WINDOW_MARGIN, window.height - WINDOW_MARGIN - size.height),
    width: size.width,
    height: size.height,
  }));
  const clear = inside.filter((box) => !keepClear.some((area) => overlaps(box, area)));
  return clear.find((box) => !overlaps(box, trigger)) ?? clear[0] ?? inside[0]!;
}

import { afterEach, describe, expect, it, vi } from 'vitest';
import { groupedNumber } from '../../src/look/figures';
import { placeTooltip } from '../../src/look/tooltipPlacement';

const WINDOW = { width: 1280, height: 720 };
const LINE = { width: 100, height: 28 };

describe('tooltip placement', () => {
  it.each([
    { where: 'in the middle: centred below', trigger: { left: 600, top: 300, width: 40, height: 30 }, size: LINE, keepClear: [], at: { left: 570, top: 336 } },
    { where: 'at the bottom edge: above', trigger: { left: 600, top: 680, width: 40, height: 30 }, size: LINE, keepClear: [], at: { left: 570, top: 646 } },
    { where: 'in the top right corner: below, moved in from the right edge', trigger: { left: 1240, top: 7, width: 34, height: 30 }, size: LINE, keepClear: [], at: { left: 1174, top: 43 } },
    { where: 'at the left edge: below, moved in from the left edge', trigger: { left: 0, top: 300, width: 20, height: 30 }, size: LINE, keepClear: [], at: { left: 6, top: 336 } },
    {
      where: 'in the title bar above an open menu: beside the trigger, off the menu header',
      trigger: { left: 300, top: 14, width: 18, height: 14 },
      size: { width: 75, height: 28 },
      keepClear: [{ left: 280, top: 51, width: 282, height: 29 }],
      at: { left: 324, top: 7 },
    },
    { where: 'too tall for the room above and below: beside the trigger', trigger: { left: 600, top: 300, width: 40, height: 30 }, size: { width: 100, height: 400 }, keepClear: [], at: { left: 646, top: 115 } },
    {
      where: 'with no place clear of the area: below, still inside the window',
      trigger: { left: 600, top: 690, width: 40, height: 30 },
      size: LINE,
      keepClear: [{ left: 0, top: 0, ...WINDOW }],
      at: { left: 570, top: 686 },
    },
  ])('$where', ({ trigger, size, keepClear, at }) => {
    expect(placeTooltip(trigger, size, WINDOW, keepClear)).toEqual({ ...at, ...size });
  });
});

describe('grouped figures', () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    { languages: ['de-DE', 'en'], value: 1_250_000, text: '1.250.000' },
    { languages: ['en-US'], value: 3400, text: '3,400' },
    // WebKit tells the page "C" under a C locale, which is no language tag.
    { languages: ['C'], value: 1_250_000, text: '1,250,000' },
    { languages: ['C', 'fr-FR'], value: 15_000, text: '15\u202f000' },
    { languages: [], value: 2700, text: '2,700' },
    { languages: ['en-US'], value: Number.NaN, text: '0' },
    { languages: ['en-US'], value: undefined, text: '0' },
  ])('$value with the page languages $languages reads "$text"', ({ languages, value, text }) => {
    vi.stubGlobal('navigator', { languages, language: languages[0] ?? '' });
    expect(groupedNumber(value)).toBe(text);
  });
});

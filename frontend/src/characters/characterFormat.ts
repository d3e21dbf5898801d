// Figures, pictures and upgrade sums of the character views.
import { ITEM_ICON_EDITION, ITEM_ICON_SERVICE, PORTRAIT_SERVICE } from '../../generated/webSite';

export const MESO_PER_UNIT = 3_000_000;
export const VOTE_POINTS_PER_UNIT = 1;
export const STAT_PER_UNIT = 30;
export const STAT_CAP = 30_000;

export type StatType = 'maxhp' | 'maxmp';
export type PaymentType = 'meso' | 'votepoint';

const COMPACT_STEPS = [
  { at: 1_000_000_000, suffix: 'B' },
  { at: 1_000_000, suffix: 'M' },
  { at: 1_000, suffix: 'K' },
] as const;

export function compactNumber(value: number): string {
  const step = COMPACT_STEPS.find(({ at }) => value >= at);
  return step ? `${(value / step.at).toFixed(1)}${step.suffix}` : String(value);
}

export function portraitUrl(name: string): string {
  return `${PORTRAIT_SERVICE}/character.php?name=${encodeURIComponent(name)}`;
}

export function itemIconUrl(itemId: number): string {
  return `${ITEM_ICON_SERVICE}/api/${ITEM_ICON_EDITION}/62/item/${encodeURIComponent(String(itemId))}/icon`;
}

// The most units that keep the stat at or below the cap.
export function largestAmount(currentMaximum: number): number {
  return Math.floor((STAT_CAP - currentMaximum) / STAT_PER_UNIT);
}

// A typed amount that is not a number counts as 1; every amount stays between 1 and the largest.
export function clampAmount(value: number, largest: number): number {
  const amount = Number.isFinite(value) ? Math.trunc(value) : 1;
  return Math.max(1, Math.min(amount, largest));
}

export function upgradeCost(amount: number, payment: PaymentType): number {
  return amount * (payment === 'meso' ? MESO_PER_UNIT : VOTE_POINTS_PER_UNIT);
}

export function costText(cost: number, payment: PaymentType): string {
  return payment === 'meso' ? `${compactNumber(cost)} Meso` : `${cost} VP`;
}

export function nameInitial(name: string): string {
  return name.charAt(0).toUpperCase();
}

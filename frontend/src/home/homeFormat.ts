// Texts and day styles of the home views.
import type { WebReply } from '../bridge/records';

export const CYCLE_DAYS = 14;

export interface DayView {
  day: number;
  claimed: boolean;
  current: boolean;
  future: boolean;
  missed: boolean;
  claimable: boolean;
  tooltip: string;
}

export interface DailyLogin {
  timeUntilResetSeconds: number;
  currentCycleDay: number;
  claimedDays: number[];
  canClaimToday: boolean;
}

function record(value: unknown): WebReply {
  return value && typeof value === 'object' && !Array.isArray(value) ? (value as WebReply) : {};
}

function numberOf(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

export function dailyLoginOf(status: WebReply): DailyLogin {
  const daily = record(status.dailyLogin);
  return {
    timeUntilResetSeconds: numberOf(daily.timeUntilResetSeconds),
    currentCycleDay: numberOf(daily.currentCycleDay),
    claimedDays: Array.isArray(daily.claimedDays) ? daily.claimedDays.filter((day): day is number => typeof day === 'number') : [],
    canClaimToday: daily.canClaimToday === true,
  };
}

export function dayView(day: number, login: DailyLogin): DayView {
  const claimed = login.claimedDays.includes(day);
  const current = day === login.currentCycleDay;
  const future = day > login.currentCycleDay;
  const missed = !claimed && !current && !future;
  const claimable = current && login.canClaimToday;
  let tooltip = `Day ${day}`;
  if (claimed) tooltip += ' - Claimed';
  else if (claimable) tooltip += ' - Click to claim!';
  else if (current) tooltip += ' - Today';
  else if (missed) tooltip += ' - Missed';
  return { day, claimed, current, future, missed, claimable, tooltip };
}

export function countdownText(seconds: number): string {
  const left = Math.max(0, Math.floor(seconds));
  const hours = Math.floor(left / 3600);
  const minutes = Math.floor((left % 3600) / 60);
  return `Next claim in ${hours}h ${String(minutes).padStart(2, '0')}m`;
}

export function postAge(publishedAt: string, now: number = Date.now()): string {
  const published = new Date(publishedAt);
  const minutes = Math.floor((now - published.getTime()) / 60_000);
  if (!Number.isFinite(minutes)) return '';
  if (minutes < 60) return `${Math.max(0, minutes)}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  const days = Math.floor(hours / 24);
  if (days < 30) return `${days}d ago`;
  return published.toLocaleDateString(undefined, { dateStyle: 'short' });
}

export function questProgress(value: unknown): { completed: number; total: number; fraction: number } {
  const quests = record(value);
  const completed = numberOf(quests.completed);
  const total = numberOf(quests.total);
  return { completed, total, fraction: total === 0 ? 0 : Math.min(1, Math.max(0, completed / total)) };
}

export interface BonusChip {
  text: string;
  style: 'claimed' | 'available' | 'progress';
}

export function bonusChips(status: WebReply): BonusChip[] {
  const weekly = record(status.weeklyBonus);
  const milestone = record(status.sixWeekMilestone);
  const chips: BonusChip[] = [];
  if (weekly.hasClaimedThisWeek === true) chips.push({ text: 'Weekly Claimed', style: 'claimed' });
  else if (weekly.canClaim === true) chips.push({ text: 'Weekly Ready', style: 'available' });
  else chips.push({ text: `Week ${numberOf(milestone.weeksCompleted)}/6`, style: 'progress' });
  if (milestone.canClaim === true) chips.push({ text: 'Milestone Ready', style: 'available' });
  if (milestone.milestoneClaimed === true) chips.push({ text: 'Milestone Done', style: 'claimed' });
  return chips;
}

// Size, speed and time texts of the game-file views. Whatever the native side or a stale payload
// hands in (nothing, a fraction of a byte, a negative or non-finite number, sizes past the last
// unit), the text stays a number and a unit.
const SIZE_UNITS = ['Bytes', 'KB', 'MB', 'GB'];
const SPEED_UNITS = ['B/s', 'KB/s', 'MB/s', 'GB/s'];

function usable(value: number | null | undefined): number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0;
}

// Rounded to `decimals` places, trailing zeros dropped.
function trimmed(value: number, decimals: number): string {
  return String(Number(value.toFixed(decimals)));
}

function scaled(value: number, units: string[], decimals: number): string {
  const index = Math.min(units.length - 1, Math.max(0, Math.floor(Math.log(value) / Math.log(1024))));
  let amount = Number(trimmed(value / 1024 ** index, decimals));
  let unit = index;
  // 1023.999 KB rounds to 1024 KB: say 1 MB instead.
  if (amount >= 1024 && unit < units.length - 1) {
    amount = Number(trimmed(amount / 1024, decimals));
    unit += 1;
  }
  return `${trimmed(amount, decimals)} ${units[unit]}`;
}

export function formatBytes(bytes: number | null | undefined): string {
  const value = usable(bytes);
  return value === 0 ? '0 Bytes' : scaled(value, SIZE_UNITS, 2);
}

export function formatSpeed(bytesPerSecond: number | null | undefined): string {
  const value = usable(bytesPerSecond);
  return value === 0 ? '0 KB/s' : scaled(value, SPEED_UNITS, 1);
}

export function formatTime(seconds: number | null | undefined): string {
  const s = Math.floor(usable(seconds));
  if (s < 60) return `${s}s`;
  const m = Math.floor(s / 60);
  if (m < 60) return `${m}m ${s % 60}s`;
  return `${Math.floor(m / 60)}h ${m % 60}m`;
}

// A whole-number percentage between 0 and 100, for bars and their labels.
export function percent(value: number | null | undefined): number {
  return Math.min(100, Math.round(usable(value)));
}

export function ratioPercent(done: number | null | undefined, total: number | null | undefined): number {
  const whole = usable(total);
  return whole === 0 ? 0 : Math.min(100, (usable(done) / whole) * 100);
}

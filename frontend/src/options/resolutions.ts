// Screen sizes the Options panel offers, and how the panel's resolution buttons read them.

export interface Size {
  width: number;
  height: number;
}

export const RESOLUTION_PRESETS: readonly (Size & { label: string })[] = [
  { label: '720p', width: 1280, height: 720 },
  { label: '1080p', width: 1920, height: 1080 },
  { label: '1440p', width: 2560, height: 1440 },
  { label: '4K', width: 3840, height: 2160 },
];

export interface PickerGroup {
  title: string;
  entries: readonly (Size & { label: string })[];
}

const entry = (width: number, height: number, suffix?: string) => ({
  width,
  height,
  label: suffix ? `${width} x ${height} (${suffix})` : `${width} x ${height}`,
});

export const RESOLUTION_GROUPS: readonly PickerGroup[] = [
  { title: 'Standard', entries: [entry(1024, 768), entry(1280, 720, 'HD'), entry(1366, 768), entry(1600, 900)] },
  { title: 'Full HD', entries: [entry(1920, 1080, 'FHD'), entry(1920, 1200, 'WUXGA')] },
  { title: '2K / QHD', entries: [entry(2560, 1440, '1440p'), entry(2560, 1600, 'WQXGA')] },
  { title: '4K / UHD', entries: [entry(3840, 2160, '4K')] },
  { title: 'Ultrawide 21:9', entries: [entry(2560, 1080, 'UW-FHD'), entry(3440, 1440, 'UW-QHD')] },
  { title: 'Super Ultrawide 32:9', entries: [entry(5120, 1440, 'DQHD')] },
];

export function sameSize(a: Size, b: Size): boolean {
  return a.width === b.width && a.height === b.height;
}

export function matchingPreset(size: Size): string | null {
  return RESOLUTION_PRESETS.find((preset) => sameSize(preset, size))?.label ?? null;
}

// The fifth resolution button: it names the size itself when no preset does.
export function customResolutionButton(size: Size, fullscreen: boolean): { label: string; active: boolean } {
  const custom = !fullscreen && matchingPreset(size) === null;
  return custom ? { label: `${size.width}x${size.height}`, active: true } : { label: 'More', active: false };
}

// The whole screen in device pixels, as the game sees it.
export function deviceScreenSize(screen: Size, devicePixelRatio: number): Size {
  const ratio = Number.isFinite(devicePixelRatio) && devicePixelRatio > 0 ? devicePixelRatio : 1;
  return { width: Math.round(screen.width * ratio), height: Math.round(screen.height * ratio) };
}

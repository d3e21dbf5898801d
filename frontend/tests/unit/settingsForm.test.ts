import { afterEach, describe, expect, it, vi } from 'vitest';
import type { GameConfig } from '../../src/bridge/records';
import { closeSettings } from '../../src/settings/closeSettings';
import {
  MONITOR_RESOLUTIONS,
  DISPLAY_SCALES,
  TOGGLE_KEYS,
  checkNumberFields,
  monitorForConfig,
  numberTexts,
  scaledSize,
  sizeToSave,
  storedAutoCheckUpdates,
  storedDisplayScale,
  storedFullscreen,
  type NumberTexts,
} from '../../src/settings/settingsForm';
import { MemoryStorage, installStandIn, removeStandIn } from '../support/unitBridge';

afterEach(() => {
  removeStandIn();
  vi.restoreAllMocks();
});

const CONFIG: GameConfig = {
  width: 1280,
  height: 720,
  chat_mode: 1,
  enable_quick_slots: true,
  enable_discord: true,
  widget_visible: true,
  widget_toggle_key: 'F9',
  widget_alpha: 0.75,
  show_hp: true,
  show_mp: true,
  show_exp: true,
  show_exp_tracker: true,
  auto_start_damage_tracking: false,
  enable_viewports: false,
  main_window_x: -1,
  main_window_y: -1,
  damage_popout_x: 100,
  damage_popout_y: -1,
  exp_popout_x: -1,
  exp_popout_y: -1,
  sleep_time: 40,
};

describe('resolution and scale', () => {
  it.each([
    [{ width: 1920, height: 1080 }, 100, { width: 1920, height: 1080 }],
    [{ width: 1920, height: 1080 }, 125, { width: 1536, height: 864 }],
    [{ width: 1366, height: 768 }, 125, { width: 1093, height: 614 }],
    [{ width: 2560, height: 1440 }, 150, { width: 1707, height: 960 }],
    [{ width: 3840, height: 2160 }, 175, { width: 2194, height: 1234 }],
    [{ width: 3840, height: 2160 }, 200, { width: 1920, height: 1080 }],
  ])('%o at %i %% opens %o', (monitor, scale, size) => {
    expect(scaledSize(monitor, scale)).toEqual(size);
  });

  it('finds the chosen monitor resolution again, so saving twice divides once', () => {
    for (const scale of DISPLAY_SCALES) {
      for (const monitor of MONITOR_RESOLUTIONS) {
        const first = scaledSize(monitor, scale);
        const reopened = monitorForConfig(first, scale);
        expect(reopened, `${monitor.width}x${monitor.height} at ${scale} %`).toEqual(monitor);
        const loaded = first;
        expect(sizeToSave({ fullscreen: false, screen: { width: 1, height: 1 }, monitor: reopened, scale, loaded })).toEqual(first);
      }
    }
  });

  it.each([
    // Set in the main window to a listed size that no choice scales to: read as that monitor size.
    [{ width: 1920, height: 1080 }, 125, { width: 1920, height: 1080 }],
    // 1280 x 720 is both 2560 x 1440 at 200 % and a listed size; the scaled reading keeps it as is.
    [{ width: 1280, height: 720 }, 200, { width: 2560, height: 1440 }],
    [{ width: 2560, height: 1080 }, 100, null],
    [{ width: 1536, height: 864 }, 100, null],
  ])('config size %o at %i %% reads as monitor %o', (config, scale, monitor) => {
    expect(monitorForConfig(config, scale)).toEqual(monitor);
  });

  it.each([
    { case: 'scale 100 keeps the choice', fullscreen: false, monitor: { width: 1600, height: 900 }, scale: 100, saved: { width: 1600, height: 900 } },
    { case: 'scale 125 divides', fullscreen: false, monitor: { width: 1920, height: 1080 }, scale: 125, saved: { width: 1536, height: 864 } },
    { case: 'fullscreen takes the screen', fullscreen: true, monitor: { width: 1024, height: 768 }, scale: 150, saved: { width: 1707, height: 1067 } },
    { case: 'no choice keeps what was loaded', fullscreen: false, monitor: null, scale: 150, saved: { width: 2560, height: 1080 } },
  ])('the saved size: $case', ({ fullscreen, monitor, scale, saved }) => {
    const choice = { fullscreen, screen: { width: 1707, height: 1067 }, monitor, scale, loaded: { width: 2560, height: 1080 } };
    expect(sizeToSave(choice)).toEqual(saved);
  });

  it('offers the listed choices', () => {
    expect(MONITOR_RESOLUTIONS.map((s) => `${s.width} x ${s.height}`)).toEqual([
      '1024 x 768',
      '1280 x 720',
      '1366 x 768',
      '1600 x 900',
      '1920 x 1080',
      '2560 x 1440',
      '3840 x 2160',
    ]);
    expect(TOGGLE_KEYS).toEqual(['F1', 'F2', 'F3', 'F4', 'F5', 'F6', 'F7', 'F8', 'F9', 'F10', 'F11', 'F12', 'INSERT', 'DELETE', 'HOME', 'END', 'PAGEUP', 'PAGEDOWN']);
  });
});

describe('local settings', () => {
  it.each([
    [{}, true, 100, false],
    [{ zarn_auto_check_updates: 'false', zarn_display_scale: '125', zarn_fullscreen: 'true' }, false, 125, true],
    [{ zarn_auto_check_updates: 'no', zarn_display_scale: '0', zarn_fullscreen: 'yes' }, true, 100, false],
    [{ zarn_display_scale: '-150' }, true, 100, false],
    [{ zarn_display_scale: 'abc' }, true, 100, false],
    [{ zarn_display_scale: '' }, true, 100, false],
  ])('%o reads as updates %s, scale %i, fullscreen %s', (stored, updates, scale, fullscreen) => {
    const storage = new MemoryStorage(stored);
    expect([storedAutoCheckUpdates(storage), storedDisplayScale(storage), storedFullscreen(storage)]).toEqual([updates, scale, fullscreen]);
  });
});

describe('the form check before a save', () => {
  const texts = (changes: Partial<NumberTexts>): NumberTexts => ({ ...numberTexts(CONFIG), ...changes });

  it('passes finished whole numbers through', () => {
    expect(checkNumberFields(texts({ sleep_time: ' 1000 ', main_window_x: '-1920' }))).toEqual({
      ok: true,
      values: {
        sleep_time: 1000,
        main_window_x: -1920,
        main_window_y: -1,
        damage_popout_x: 100,
        damage_popout_y: -1,
        exp_popout_x: -1,
        exp_popout_y: -1,
      },
    });
  });

  it.each([
    ['sleep_time', '', 'DLL Load Delay (ms) must be a whole number from 0 to 1000'],
    ['sleep_time', '-1', 'DLL Load Delay (ms) must be a whole number from 0 to 1000'],
    ['sleep_time', '2.5', 'DLL Load Delay (ms) must be a whole number from 0 to 1000'],
    ['sleep_time', '1001', 'DLL Load Delay (ms) must be a whole number from 0 to 1000'],
    ['sleep_time', '1e3', 'DLL Load Delay (ms) must be a whole number from 0 to 1000'],
    ['main_window_x', '-', 'Main Window X must be a whole number (-1 for the default position)'],
    ['main_window_y', '', 'Main Window Y must be a whole number (-1 for the default position)'],
    ['exp_popout_y', '2147483648', 'EXP Popout Y must be a whole number (-1 for the default position)'],
    ['damage_popout_x', '0x10', 'Damage Popout X must be a whole number (-1 for the default position)'],
  ] as const)('%s = %j is refused', (key, text, message) => {
    expect(checkNumberFields(texts({ [key]: text }))).toEqual({ ok: false, errors: { [key]: message } });
  });
});

describe('closing', () => {
  it.each([
    { case: 'the window closes itself', closeFailure: undefined, reply: { value: null }, commands: [], logs: [] },
    { case: 'a refused close asks the launcher', closeFailure: 'not allowed', reply: { value: null }, commands: ['close_settings_window'], logs: ['Failed to close window:'] },
    {
      case: 'a failed fallback is logged',
      closeFailure: 'not allowed',
      reply: { error: 'Failed to close window: gone' },
      commands: ['close_settings_window'],
      logs: ['Failed to close window:', 'Fallback close failed:'],
    },
  ])('$case', async ({ closeFailure, reply, commands, logs }) => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const standIn = installStandIn({
      label: 'settings',
      replies: { close_settings_window: reply },
      windowFailures: closeFailure ? { close: closeFailure } : {},
    });
    await closeSettings();
    expect(standIn.windowCalls).toEqual(['close']);
    expect(standIn.calls.map((call) => call.name)).toEqual(commands);
    expect(logged.mock.calls.map((call: unknown[]) => call[0])).toEqual(logs);
  });
});

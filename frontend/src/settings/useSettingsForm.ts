// SettingsPanel's state: the config.ini record being edited, the launcher settings kept in local
// storage, and the save.
import { useCallback, useEffect, useState } from 'react';
import { invoke } from '../bridge/bridge';
import type { GameConfig } from '../bridge/records';
import { LOCAL_SETTING, writeSetting } from '../storage/localSettings';
import { closeSettings } from './closeSettings';
import {
  checkNumberFields,
  monitorForConfig,
  numberTexts,
  sizeToSave,
  storedAutoCheckUpdates,
  storedDisplayScale,
  storedFullscreen,
  type NumberKey,
  type NumberTexts,
  type Size,
} from './settingsForm';

export type Tab = 'general' | 'widget' | 'advanced';

export interface Edited {
  config: GameConfig;
  numbers: NumberTexts;
  monitor: Size | null;
  // The size config.ini held when it was loaded.
  loaded: Size;
}

export function cssScreenSize(): Size {
  return { width: window.screen.width, height: window.screen.height };
}

function useLocalSettings() {
  const [autoCheckUpdates, setAutoCheck] = useState(() => storedAutoCheckUpdates());
  const [displayScale, setScale] = useState(() => storedDisplayScale());
  const [fullscreen, setFull] = useState(() => storedFullscreen());
  // Written at once: Cancel does not take them back.
  return {
    autoCheckUpdates,
    displayScale,
    fullscreen,
    setAutoCheckUpdates: (on: boolean) => {
      writeSetting(LOCAL_SETTING.autoCheckUpdates, on ? 'true' : 'false');
      setAutoCheck(on);
    },
    setDisplayScale: (percent: number) => {
      writeSetting(LOCAL_SETTING.displayScale, String(percent));
      setScale(percent);
    },
    setFullscreen: (on: boolean) => {
      writeSetting(LOCAL_SETTING.fullscreen, on ? 'true' : 'false');
      setFull(on);
    },
  };
}

function useLoadedConfig(gamePath: string | null, scale: () => number) {
  const [edited, setEdited] = useState<Edited | null>(null);
  const [loading, setLoading] = useState(true);
  useEffect(() => {
    let live = true;
    setLoading(true);
    setEdited(null);
    const load = async () => {
      if (gamePath === null) throw 'no game folder is known';
      return invoke('load_config', { gamePath });
    };
    load()
      .then((config) => {
        if (!live) return;
        const loaded = { width: config.width, height: config.height };
        setEdited({ config, numbers: numberTexts(config), monitor: monitorForConfig(loaded, scale()), loaded });
      })
      .catch((reason) => console.error('Failed to load config:', reason))
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
    // The scale is read once per load: it names the size the file was saved at.
  }, [gamePath]);
  return { edited, setEdited, loading };
}

export function useSettingsForm(gamePath: string | null) {
  const local = useLocalSettings();
  const { edited, setEdited, loading } = useLoadedConfig(gamePath, () => local.displayScale);
  const [tab, setTab] = useState<Tab>('general');
  const [saving, setSaving] = useState(false);
  const [fieldErrors, setFieldErrors] = useState<Partial<Record<NumberKey, string>>>({});
  const [saveError, setSaveError] = useState<string | null>(null);

  const change = useCallback(
    <K extends keyof GameConfig>(key: K, value: GameConfig[K]) =>
      setEdited((e) => (e ? { ...e, config: { ...e.config, [key]: value } } : e)),
    [setEdited],
  );
  const changeNumber = useCallback(
    (key: NumberKey, text: string) => setEdited((e) => (e ? { ...e, numbers: { ...e.numbers, [key]: text } } : e)),
    [setEdited],
  );
  const chooseMonitor = useCallback((monitor: Size) => setEdited((e) => (e ? { ...e, monitor } : e)), [setEdited]);

  const save = async () => {
    if (edited === null || saving) return;
    const checked = checkNumberFields(edited.numbers);
    setFieldErrors(checked.ok ? {} : checked.errors);
    // Every number field is on the Advanced tab: show the player what to finish.
    if (!checked.ok) setTab('advanced');
    if (!checked.ok || gamePath === null) return;
    const screen = cssScreenSize();
    const size = sizeToSave({ fullscreen: local.fullscreen, screen, monitor: edited.monitor, scale: local.displayScale, loaded: edited.loaded });
    if (local.fullscreen) console.log('Using native fullscreen resolution:', size.width, size.height);
    const config: GameConfig = { ...edited.config, ...checked.values, ...size };
    setSaving(true);
    setSaveError(null);
    try {
      await invoke('save_config', { gamePath, config });
      await closeSettings();
    } catch (reason) {
      setSaveError(`Failed to save settings: ${String(reason)}`);
    } finally {
      setSaving(false);
    }
  };

  return {
    ...local,
    edited,
    loading,
    tab,
    setTab,
    saving,
    fieldErrors,
    saveError,
    dismissSaveError: () => setSaveError(null),
    change,
    changeNumber,
    chooseMonitor,
    save,
    cancel: closeSettings,
  };
}

export type SettingsForm = ReturnType<typeof useSettingsForm>;

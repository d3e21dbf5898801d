// GameOptionsStore: the quick options of the game folder's config.ini, saved on every change.
import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke } from '../bridge/bridge';
import type { GameOptions } from '../bridge/records';
import {
  chatModeLabel,
  defaultGameOptions,
  fullscreenOptions,
  fullscreenStored,
  rememberResolution,
  storeFullscreen,
} from './gameOptions';
import { deviceScreenSize, type Size } from './resolutions';

export interface GameOptionsStore {
  options: GameOptions;
  isLoading: boolean;
  error: string | null;
  fullscreen: boolean;
  updateOption: <K extends keyof GameOptions>(key: K, value: GameOptions[K]) => Promise<void>;
  setResolution: (width: number, height: number) => Promise<void>;
  setFullscreen: (on: boolean) => Promise<void>;
  getChatModeLabel: (mode: number) => string;
}

function screenInDevicePixels(): Size {
  return deviceScreenSize({ width: window.screen.width, height: window.screen.height }, window.devicePixelRatio);
}

// `checking` is set while the files of the folder are checked: the check writes the default
// config.ini of a new folder, so the options are read again once it ends.
export function useGameOptionsStore(gamePath: string | null, checking: boolean): GameOptionsStore {
  const [options, setOptions] = useState<GameOptions>(() => defaultGameOptions());
  const [isLoading, setIsLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [fullscreen, setFullscreenFlag] = useState(() => fullscreenStored());
  const latest = useRef(options);
  latest.current = options;
  const folder = useRef(gamePath);
  folder.current = gamePath;

  // Answers what the file holds now, or nothing when it could not be read.
  const load = useCallback(async (path: string): Promise<GameOptions | null> => {
    try {
      const loaded = await invoke('get_game_options', { gamePath: path });
      // A reply for a folder that is no longer the game folder is not this folder's.
      if (folder.current !== path) return null;
      latest.current = loaded;
      setOptions(loaded);
      rememberResolution(loaded);
      return loaded;
    } catch (reason) {
      console.error('Failed to load game options:', reason);
      if (folder.current === path) setOptions(defaultGameOptions());
      return null;
    }
  }, []);

  useEffect(() => {
    if (gamePath !== null && !checking) void load(gamePath);
  }, [gamePath, checking, load]);

  // The settings window writes the same file: coming back to this window reads it again.
  useEffect(() => {
    const reload = () => {
      if (document.visibilityState !== 'visible') return;
      setFullscreenFlag(fullscreenStored());
      if (folder.current !== null) void load(folder.current);
    };
    window.addEventListener('focus', reload);
    document.addEventListener('visibilitychange', reload);
    return () => {
      window.removeEventListener('focus', reload);
      document.removeEventListener('visibilitychange', reload);
    };
  }, [load]);

  // Every quick change starts from what the file holds at that moment, so it never writes back
  // values that another window has changed since they were read.
  const save = useCallback(
    async (change: (base: GameOptions) => GameOptions) => {
      const path = folder.current;
      if (path === null) return;
      setIsLoading(true);
      setError(null);
      try {
        const next = change((await load(path)) ?? latest.current);
        if (folder.current !== path) return;
        await invoke('set_game_options', { gamePath: path, options: next });
        if (folder.current === path) {
          latest.current = next;
          setOptions(next);
          // Reading the file first stored its size; the size kept is the one just written.
          rememberResolution(next);
        }
      } catch (reason) {
        setError(String(reason));
        await load(path);
      } finally {
        setIsLoading(false);
      }
    },
    [load],
  );

  const updateOption = useCallback(
    <K extends keyof GameOptions>(key: K, value: GameOptions[K]) => save((base) => ({ ...base, [key]: value })),
    [save],
  );

  const setResolution = useCallback(
    (width: number, height: number) => {
      rememberResolution({ width, height });
      return save((base) => ({ ...base, width, height }));
    },
    [save],
  );

  const setFullscreen = useCallback(
    async (on: boolean) => {
      storeFullscreen(on);
      setFullscreenFlag(on);
      if (on) await save((base) => fullscreenOptions(base, screenInDevicePixels()));
    },
    [save],
  );

  return { options, isLoading, error, fullscreen, updateOption, setResolution, setFullscreen, getChatModeLabel: chatModeLabel };
}

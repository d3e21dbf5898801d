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

export function useGameOptionsStore(gamePath: string | null): GameOptionsStore {
  const [options, setOptions] = useState<GameOptions>(() => defaultGameOptions());
  const [isLoading, setIsLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [fullscreen, setFullscreenFlag] = useState(() => fullscreenStored());
  const latest = useRef(options);
  latest.current = options;
  const folder = useRef(gamePath);
  folder.current = gamePath;

  const load = useCallback(async (path: string) => {
    try {
      const loaded = await invoke('get_game_options', { gamePath: path });
      // A reply for a folder that is no longer the game folder is not this folder's.
      if (folder.current !== path) return;
      setOptions(loaded);
      rememberResolution(loaded);
    } catch (reason) {
      console.error('Failed to load game options:', reason);
      if (folder.current === path) setOptions(defaultGameOptions());
    }
  }, []);

  useEffect(() => {
    if (gamePath !== null) void load(gamePath);
  }, [gamePath, load]);

  const save = useCallback(
    async (next: GameOptions) => {
      const path = folder.current;
      if (path === null) return;
      setIsLoading(true);
      setError(null);
      try {
        await invoke('set_game_options', { gamePath: path, options: next });
        if (folder.current === path) setOptions(next);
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
    <K extends keyof GameOptions>(key: K, value: GameOptions[K]) => save({ ...latest.current, [key]: value }),
    [save],
  );

  const setResolution = useCallback(
    (width: number, height: number) => {
      rememberResolution({ width, height });
      return save({ ...latest.current, width, height });
    },
    [save],
  );

  const setFullscreen = useCallback(
    async (on: boolean) => {
      storeFullscreen(on);
      setFullscreenFlag(on);
      if (on) await save(fullscreenOptions(latest.current, screenInDevicePixels()));
    },
    [save],
  );

  return { options, isLoading, error, fullscreen, updateOption, setResolution, setFullscreen, getChatModeLabel: chatModeLabel };
}

// The folder the player types or picks: the install-path panel's input, filled by Browse and by
// the play button while no folder is set, and the action bar's Change, which applies at once.
import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke } from '../bridge/bridge';
import type { GameFilesController } from './GameFilesController';

async function pickFolder(): Promise<string | null> {
  try {
    return await invoke('browse_for_directory');
  } catch {
    // A picker that cannot open leaves the folder as it was.
    return null;
  }
}

export interface FolderChoice {
  typedPath: string;
  setTypedPath: (path: string) => void;
  setInputFocused: (focused: boolean) => void;
  browseIntoInput: () => void;
  changeFolder: () => void;
}

export function useFolderChoice(controller: GameFilesController, gamePath: string): FolderChoice {
  const [typedPath, setTypedPath] = useState(gamePath);
  const focused = useRef(false);

  useEffect(() => {
    if (!focused.current) setTypedPath(gamePath);
  }, [gamePath]);

  const browseIntoInput = useCallback(() => {
    void pickFolder().then((path) => {
      if (path) setTypedPath(path);
    });
  }, []);

  const changeFolder = useCallback(() => {
    void pickFolder().then((path) => {
      if (path) void controller.selectGameFolder(path);
    });
  }, [controller]);

  const setInputFocused = useCallback((value: boolean) => {
    focused.current = value;
  }, []);

  return { typedPath, setTypedPath, setInputFocused, browseIntoInput, changeFolder };
}

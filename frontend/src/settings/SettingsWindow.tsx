// The settings window's page: the game folder and the DirectX check, then the form.
import { useEffect, useState } from 'react';
import { invoke } from '../bridge/bridge';
import { SettingsPanel } from './SettingsPanel';
import { Spinner } from './controls';
import './settings.css';

interface Start {
  gamePath: string | null;
  hasDirectX: boolean;
}

async function startSettings(): Promise<Start> {
  const start: Start = { gamePath: null, hasDirectX: true };
  try {
    start.gamePath = await invoke('get_game_path');
    start.hasDirectX = await invoke('check_directx9');
  } catch (reason) {
    console.error('Failed to initialize settings:', reason);
  }
  return start;
}

export function SettingsWindow() {
  const [start, setStart] = useState<Start | null>(null);
  useEffect(() => {
    let live = true;
    void startSettings().then((value) => live && setStart(value));
    return () => {
      live = false;
    };
  }, []);

  return (
    <div className="settings-window">
      {start === null ? (
        <Spinner text="Loading settings..." />
      ) : (
        <>
          <h1 className="settings-header">Zarn Settings</h1>
          <SettingsPanel gamePath={start.gamePath} hasDirectX={start.hasDirectX} />
        </>
      )}
    </div>
  );
}

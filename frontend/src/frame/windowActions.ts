// What the title bar's buttons do. Failures are only logged: nothing changes on screen.
import { currentWindow, invoke } from '../bridge/bridge';

export async function openSettingsWindow(): Promise<void> {
  try {
    await invoke('open_settings_window');
  } catch (reason) {
    console.error('Failed to open settings:', reason);
  }
}

export async function minimizeWindow(): Promise<void> {
  try {
    await currentWindow.minimize();
  } catch (reason) {
    console.error('Minimize failed:', reason);
  }
}

// The window interface closes first; when it refuses, the native command closes the calling
// window instead.
export async function closeWindow(): Promise<void> {
  try {
    await currentWindow.close();
    return;
  } catch (reason) {
    console.error('Close failed, asking the launcher to close the window:', reason);
  }
  try {
    await invoke('close_window');
  } catch {
    // Nothing more to try.
  }
}

// Closing the settings window: its own window interface first, the launcher's command after.
import { currentWindow, invoke } from '../bridge/bridge';

export async function closeSettings(): Promise<void> {
  try {
    await currentWindow.close();
    return;
  } catch (reason) {
    console.error('Failed to close window:', reason);
  }
  try {
    await invoke('close_settings_window');
  } catch (reason) {
    console.error('Fallback close failed:', reason);
  }
}

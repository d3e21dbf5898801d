// Opens a link in the system's browser (a new tab in preview mode).
import { invoke } from '../bridge/bridge';

export async function openLink(url: string): Promise<void> {
  try {
    await invoke('open_url', { url });
  } catch (reason) {
    console.error('Failed to open link:', reason);
  }
}

export const DIRECTX_DOWNLOAD_URL = 'https://www.microsoft.com/en-us/download/details.aspx?id=35';

// Opens a link in the system's browser (a new tab in preview mode).
import { useCallback, useState } from 'react';
import { errorText, invoke } from '../bridge/bridge';
import { WEB_SITE_ROOT } from '../../generated/webSite';

// Answers the text to show when the link could not be opened, or null.
export async function openLink(url: string): Promise<string | null> {
  try {
    await invoke('open_url', { url });
    return null;
  } catch (reason) {
    console.error('Failed to open link:', reason);
    return `Could not open the page: ${errorText(reason)}`;
  }
}

// An opener for a view, with the failure of its last link to show beside it.
export function useLinkOpener(): [(url: string) => void, string | null] {
  const [failure, setFailure] = useState<string | null>(null);
  const open = useCallback((url: string) => {
    setFailure(null);
    void openLink(url).then(setFailure);
  }, []);
  return [open, failure];
}

// A page of the game's web site, for a path such as "/register".
export function sitePage(path: string): string {
  return new URL(path.replace(/^\/+/, ''), WEB_SITE_ROOT).href;
}

export const DIRECTX_DOWNLOAD_URL = 'https://www.microsoft.com/en-us/download/details.aspx?id=35';

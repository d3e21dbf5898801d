// Preview mode's stand-ins come only with development builds (the `npx vite` server, or a build
// in mode "preview"): the production build drops this branch and, with it, the preview folder.
import { isPreview, setPreviewBridge } from './bridge/bridge';

export async function installPreview(): Promise<void> {
  if (!__ZARN_PREVIEW__ || !isPreview()) return;
  const { previewBridge } = await import('./preview/previewBridge');
  setPreviewBridge(previewBridge);
}

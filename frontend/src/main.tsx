import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './look/look';
import { isPreview } from './bridge/bridge';
import { LauncherApp } from './frame/LauncherApp';
import { installPreview } from './previewMode';

if (import.meta.env.DEV && isPreview()) document.documentElement.classList.add('browser-mock');

void installPreview().then(() =>
  createRoot(document.getElementById('root')!).render(
    <StrictMode>
      <LauncherApp />
    </StrictMode>,
  ),
);

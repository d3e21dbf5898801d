import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './look/look';
import { installPreview } from './previewMode';
import { SettingsWindow } from './settings/SettingsWindow';

void installPreview().then(() =>
  createRoot(document.getElementById('settings-root')!).render(
    <StrictMode>
      <SettingsWindow />
    </StrictMode>,
  ),
);

import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './look/look';
import { SettingsWindow } from './settings/SettingsWindow';

createRoot(document.getElementById('settings-root')!).render(
  <StrictMode>
    <SettingsWindow />
  </StrictMode>,
);

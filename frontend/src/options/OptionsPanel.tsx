// The Options panel of the centre stage: chat, resolution, features and the antivirus exclusion.
import type { ReactNode } from 'react';
import { AntivirusExclusion } from './AntivirusExclusion';
import { RESOLUTION_PRESETS, customResolutionButton, sameSize } from './resolutions';
import type { GameOptionsStore } from './useGameOptionsStore';
import './options.css';
import { Tooltip } from '../look/Tooltip';

interface OptionsPanelProps {
  store: GameOptionsStore;
  gamePath: string | null;
  signedIn: boolean;
  // Opens the resolution picker, a dialog over the whole window.
  onPickResolution: () => void;
}

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="option-row">
      <span className="option-label">{label}</span>
      <div className="option-controls">{children}</div>
    </div>
  );
}

function OptionButton({ active, disabled, onClick, children }: { active: boolean; disabled: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button type="button" className={active ? 'option-btn active' : 'option-btn'} aria-pressed={active} disabled={disabled} onClick={onClick}>
      {children}
    </button>
  );
}

function Toggle({ label, on, disabled, onClick }: { label: string; on: boolean; disabled: boolean; onClick: () => void }) {
  return (
    <OptionButton active={on} disabled={disabled} onClick={onClick}>
      {label} <span className={on ? 'toggle-state on' : 'toggle-state'}>{on ? 'ON' : 'OFF'}</span>
    </OptionButton>
  );
}

export function OptionsPanel({ store, gamePath, signedIn, onPickResolution }: OptionsPanelProps) {
  const { options, isLoading, fullscreen } = store;
  const custom = customResolutionButton(options, fullscreen);

  const choosePreset = async (width: number, height: number) => {
    if (fullscreen) await store.setFullscreen(false);
    await store.setResolution(width, height);
  };
  const toggleViewports = async () => {
    const on = !options.enable_viewports;
    if (on && fullscreen) await store.setFullscreen(false);
    await store.updateOption('enable_viewports', on);
  };

  return (
    <details className="panel options-panel" open>
      <summary className="panel-header">
        <span className="panel-title">Options{isLoading ? ' ...' : ''}</span>
      </summary>
      {store.error !== null && (
        <Tooltip text={store.error}>
          <div className="option-error" role="alert">
            {store.error}
          </div>
        </Tooltip>
      )}
      <Row label="Chat">
        {[1, 0].map((mode) => (
          <OptionButton key={mode} active={options.chat_mode === mode} disabled={isLoading} onClick={() => void store.updateOption('chat_mode', mode)}>
            {store.getChatModeLabel(mode)}
          </OptionButton>
        ))}
      </Row>
      <Row label="Resolution">
        {RESOLUTION_PRESETS.map((preset) => (
          <OptionButton
            key={preset.label}
            active={!fullscreen && sameSize(preset, options)}
            disabled={isLoading}
            onClick={() => void choosePreset(preset.width, preset.height)}
          >
            {preset.label}
          </OptionButton>
        ))}
        <OptionButton active={custom.active} disabled={isLoading} onClick={onPickResolution}>
          {custom.label}
        </OptionButton>
        <OptionButton active={fullscreen} disabled={isLoading} onClick={() => void store.setFullscreen(!fullscreen)}>
          Fullscreen
        </OptionButton>
      </Row>
      <Row label="Features">
        <Toggle label="Viewports" on={options.enable_viewports} disabled={isLoading} onClick={() => void toggleViewports()} />
        <Toggle
          label="Quickslots"
          on={options.enable_quick_slots}
          disabled={isLoading}
          onClick={() => void store.updateOption('enable_quick_slots', !options.enable_quick_slots)}
        />
      </Row>
      {signedIn && <AntivirusExclusion gamePath={gamePath} disabled={isLoading} />}
    </details>
  );
}

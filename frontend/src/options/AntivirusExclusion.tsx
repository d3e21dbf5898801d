import { useState } from 'react';
import { LockableButton } from '../look/LockableButton';
import { requestExclusion, type ExclusionOutcome } from './antivirus';

export const NO_FOLDER_REASON = 'The exclusion can be added once the game folder is set';

type Phase = { kind: 'idle' } | { kind: 'running' } | ({ kind: 'done' } & ExclusionOutcome);

export function AntivirusExclusion({ gamePath, disabled }: { gamePath: string | null; disabled: boolean }) {
  const [phase, setPhase] = useState<Phase>({ kind: 'idle' });
  const added = phase.kind === 'done' && phase.ok;
  const run = async () => {
    if (gamePath === null) return;
    setPhase({ kind: 'running' });
    setPhase({ kind: 'done', ...(await requestExclusion(gamePath)) });
  };
  const label = phase.kind === 'running' ? 'Adding...' : added ? 'Exclusion Added' : 'Add Defender Exclusion';
  return (
    <div className="option-row">
      <span className="option-label">Antivirus</span>
      <div className="option-controls">
        <LockableButton
          className={added ? 'option-btn active' : 'option-btn'}
          lockedBecause={gamePath === null ? NO_FOLDER_REASON : undefined}
          disabled={disabled || phase.kind === 'running'}
          onClick={() => void run()}
        >
          {label}
        </LockableButton>
        {phase.kind === 'done' && (
          <span className={phase.ok ? 'option-note' : 'option-note error'} role={phase.ok ? 'status' : 'alert'}>
            {phase.text}
          </span>
        )}
      </div>
    </div>
  );
}

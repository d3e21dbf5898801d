import { useState } from 'react';
import { requestExclusion, type ExclusionOutcome } from './antivirus';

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
        <button
          type="button"
          className={added ? 'option-btn active' : 'option-btn'}
          disabled={disabled || phase.kind === 'running'}
          onClick={() => void run()}
        >
          {label}
        </button>
        {phase.kind === 'done' && (
          <span className={phase.ok ? 'option-note' : 'option-note error'} role={phase.ok ? 'status' : 'alert'}>
            {phase.text}
          </span>
        )}
      </div>
    </div>
  );
}

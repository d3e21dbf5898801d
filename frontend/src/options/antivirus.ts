// The antivirus exclusion of the game folder, asked of the launcher.
import { invoke } from '../bridge/bridge';

export type ExclusionOutcome = { ok: true; text: string } | { ok: false; text: string };

export async function requestExclusion(gamePath: string): Promise<ExclusionOutcome> {
  try {
    return { ok: true, text: await invoke('add_antivirus_exclusion', { gamePath }) };
  } catch (reason) {
    const text = typeof reason === 'string' && reason !== '' ? reason : 'Failed to add exclusion.';
    return { ok: false, text };
  }
}

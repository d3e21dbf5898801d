// The front end's command list against the native command table of the built launcher.
import { execFileSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import { COMMANDS } from '../../src/bridge/commands';
import { commandTableDifferences, type NativeCommand } from '../support/commandTableDiff';

describe('command list', () => {
  it('agrees with the native table in names, run kinds and arguments', () => {
    const invokeTool = process.env.ZARN_INVOKE;
    if (!invokeTool) throw new Error('ZARN_INVOKE must name the zarn-invoke program (CTest sets it)');
    const native = JSON.parse(execFileSync(invokeTool, ['--table'], { encoding: 'utf8' })) as NativeCommand[];
    expect(native.length).toBe(63);
    expect(commandTableDifferences(COMMANDS, native)).toEqual([]);
  });
});

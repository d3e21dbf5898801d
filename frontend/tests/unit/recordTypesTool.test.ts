// The tool that writes the record types from the native field tables, run as the build runs it.
import { spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, statSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';

const TOOL = resolve(import.meta.dirname, '../../tools/record-types.mjs');

const DECLARATIONS = [
  'export interface SplitPart {',
  '  part_number: number;',
  '}',
  '',
  'export type Colour = "red" | "blue";',
  '',
  'export interface GameFile {',
  '  split_parts: SplitPart[] | null;',
  '  colour: Colour;',
  '  build?: number;',
  '}',
  '',
].join('\n');

let folders: string[] = [];
afterEach(() => {
  for (const folder of folders) rmSync(folder, { recursive: true, force: true });
  folders = [];
});

function scratch(): string {
  const folder = mkdtempSync(join(tmpdir(), 'zarn-record-types-'));
  folders.push(folder);
  return folder;
}

// A stand-in for zarn-invoke: prints the given text for --records and exits with the given code.
function fakeProgram(printed: string, exitCode = 0): string {
  const program = join(scratch(), 'zarn-invoke');
  writeFileSync(program, `#!/bin/sh\n[ "$1" = --records ] || exit 9\ncat <<'END'\n${printed}END\necho 'native side broke' >&2\nexit ${exitCode}\n`);
  chmodSync(program, 0o755);
  return program;
}

function runTool(program: string, out: string) {
  const run = spawnSync(process.execPath, [TOOL, '--program', program, '--out', out], { encoding: 'utf8' });
  return { status: run.status, stderr: run.stderr };
}

describe('record types from the native field tables', () => {
  it('writes the declarations as the program printed them under the generated-file line', () => {
    const out = join(scratch(), 'records.ts');
    const run = runTool(fakeProgram(DECLARATIONS), out);
    expect(run.stderr).toBe('');
    expect(run.status).toBe(0);
    expect(readFileSync(out, 'utf8')).toBe(
      '// Generated from `zarn-invoke --records` by tools/record-types.mjs at build time; edits are lost.\n\n' +
        DECLARATIONS,
    );
  });

  it('leaves an unchanged module untouched and rewrites a changed one', () => {
    const out = join(scratch(), 'records.ts');
    expect(runTool(fakeProgram(DECLARATIONS), out).status).toBe(0);
    const old = new Date('2020-01-01T00:00:00Z');
    utimesSync(out, old, old);
    expect(runTool(fakeProgram(DECLARATIONS), out).status).toBe(0);
    expect(statSync(out).mtime).toEqual(old);

    expect(runTool(fakeProgram(DECLARATIONS.replace('Colour', 'Shade').replace('Colour', 'Shade')), out).status).toBe(0);
    expect(statSync(out).mtime).not.toEqual(old);
    expect(readFileSync(out, 'utf8')).toContain('colour: Shade;');
  });

  it('fails with the program and its error text when the program fails, keeping the old module', () => {
    const out = join(scratch(), 'records.ts');
    expect(runTool(fakeProgram(DECLARATIONS), out).status).toBe(0);
    const before = readFileSync(out, 'utf8');
    const program = fakeProgram(DECLARATIONS, 3);
    const run = runTool(program, out);
    expect(run.status).toBe(1);
    expect(run.stderr).toBe(`record-types: ${program} --records failed (exit 3): native side broke\n`);
    expect(readFileSync(out, 'utf8')).toBe(before);
  });

  it.each([
    { fault: 'nothing printed', printed: '', error: 'no record declarations from ' },
    { fault: 'something else printed', printed: '[{"name":"get_game_path"}]\n', error: 'no record declarations from ' },
    {
      fault: 'a name declared twice',
      printed: `${DECLARATIONS}\nexport interface SplitPart {\n  size: number;\n}\n`,
      error: 'SplitPart: declared twice',
    },
  ])('refuses $fault and writes nothing', ({ printed, error }) => {
    const out = join(scratch(), 'records.ts');
    const run = runTool(fakeProgram(printed), out);
    expect(run.status).toBe(1);
    expect(run.stderr).toContain(error);
    expect(existsSync(out)).toBe(false);
  });
});

// The tool that writes the command list from the native table, run as the build runs it.
import { spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, statSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { afterEach, describe, expect, it } from 'vitest';

const TOOL = resolve(import.meta.dirname, '../../tools/command-table.mjs');

const TABLE = [
  { name: 'get_game_path', runs: 'task', args: [], available: true },
  {
    name: 'verify_files',
    runs: 'task',
    args: [
      { key: 'gamePath', type: 'text' },
      { key: 'manifest', type: 'record', record: 'Manifest' },
    ],
    available: true,
  },
  {
    name: 'upload_pending_crash_reports',
    runs: 'task',
    args: [
      { key: 'token', type: 'text?' },
      { key: 'userId', type: 'u64?' },
      { key: 'gamePath', type: 'text?' },
    ],
    available: false,
  },
  { name: 'api_reorder_characters', runs: 'task', args: [{ key: 'characterIds', type: 'i32[]' }], available: true },
  {
    name: 'download_files',
    runs: 'task',
    args: [
      { key: 'files', type: 'record', record: 'GameFile[]' },
      { key: 'gamePath', type: 'text' },
    ],
    available: true,
  },
  { name: 'open_url', runs: 'at_once', args: [{ key: 'url', type: 'text' }], available: false },
];

let folders: string[] = [];
afterEach(() => {
  for (const folder of folders) rmSync(folder, { recursive: true, force: true });
  folders = [];
});

function scratch(): string {
  const folder = mkdtempSync(join(tmpdir(), 'zarn-command-table-'));
  folders.push(folder);
  return folder;
}

function runTool(...args: string[]) {
  const run = spawnSync(process.execPath, [TOOL, ...args], { encoding: 'utf8' });
  return { status: run.status, stderr: run.stderr };
}

function generateFrom(table: unknown): { out: string; status: number | null; stderr: string } {
  const folder = scratch();
  const file = join(folder, 'table.json');
  writeFileSync(file, typeof table === 'string' ? table : JSON.stringify(table));
  const out = join(folder, 'commandTable.ts');
  return { out, ...runTool('--table', file, '--out', out) };
}

// A stand-in for zarn-invoke: prints the given text for --table and exits with the given code.
function fakeProgram(folder: string, printed: string, exitCode = 0): string {
  const program = join(folder, 'zarn-invoke');
  writeFileSync(program, `#!/bin/sh\n[ "$1" = --table ] || exit 9\ncat <<'END'\n${printed}\nEND\necho 'native side broke' >&2\nexit ${exitCode}\n`);
  chmodSync(program, 0o755);
  return program;
}

function argTagUnion(source: string): string[] {
  const union = /export type ArgTag =([^;]*);/.exec(source)?.[1] ?? '';
  return [...union.matchAll(/"([^"]*)"/g)].map((match) => match[1]);
}

describe('command list from the native table', () => {
  it('keeps names, run kinds, argument keys and tags in table order', async () => {
    const { out, status, stderr } = generateFrom(TABLE);
    expect(stderr).toBe('');
    expect(status).toBe(0);
    const { COMMANDS } = await import(pathToFileURL(out).href);
    expect(Object.entries(COMMANDS)).toEqual([
      ['get_game_path', { runs: 'task', args: {} }],
      ['verify_files', { runs: 'task', args: { gamePath: 'text', manifest: 'record:Manifest' } }],
      ['upload_pending_crash_reports', { runs: 'task', args: { token: 'text?', userId: 'u64?', gamePath: 'text?' } }],
      ['api_reorder_characters', { runs: 'task', args: { characterIds: 'i32[]' } }],
      ['download_files', { runs: 'task', args: { files: 'record:GameFile[]', gamePath: 'text' } }],
      ['open_url', { runs: 'at_once', args: { url: 'text' } }],
    ]);
    // Decoding order is the order of the keys.
    expect(Object.keys(COMMANDS.download_files.args)).toEqual(['files', 'gamePath']);
    expect(Object.keys(COMMANDS.upload_pending_crash_reports.args)).toEqual(['token', 'userId', 'gamePath']);
    expect(argTagUnion(readFileSync(out, 'utf8'))).toEqual([
      'text',
      'record:Manifest',
      'text?',
      'u64?',
      'i32[]',
      'record:GameFile[]',
    ]);
  });

  it('writes the same module from the program as from its printed table', () => {
    const fromFile = generateFrom(TABLE);
    const folder = scratch();
    const out = join(folder, 'commandTable.ts');
    const run = runTool('--program', fakeProgram(folder, JSON.stringify(TABLE, null, 2)), '--out', out);
    expect(run.status).toBe(0);
    expect(readFileSync(out, 'utf8')).toBe(readFileSync(fromFile.out, 'utf8'));
  });

  it('leaves an unchanged module untouched and rewrites a changed one', () => {
    const { out } = generateFrom(TABLE);
    const old = new Date('2020-01-01T00:00:00Z');
    utimesSync(out, old, old);
    const file = join(scratch(), 'table.json');
    writeFileSync(file, JSON.stringify(TABLE));
    expect(runTool('--table', file, '--out', out).status).toBe(0);
    expect(statSync(out).mtime).toEqual(old);

    writeFileSync(file, JSON.stringify(TABLE.slice(1)));
    expect(runTool('--table', file, '--out', out).status).toBe(0);
    expect(statSync(out).mtime).not.toEqual(old);
    expect(readFileSync(out, 'utf8')).not.toContain('get_game_path');
  });

  it('fails with the program and its error text when the program fails, keeping the old module', () => {
    const { out } = generateFrom(TABLE);
    const before = readFileSync(out, 'utf8');
    const program = fakeProgram(scratch(), '[]', 3);
    const run = runTool('--program', program, '--out', out);
    expect(run.status).toBe(1);
    expect(run.stderr).toBe(`command-table: ${program} --table failed (exit 3): native side broke\n`);
    expect(readFileSync(out, 'utf8')).toBe(before);
  });

  const command = (changes: object) => ({ ...TABLE[1], ...changes });
  it.each([
    { fault: 'no JSON', table: '[{"name":', error: 'no JSON from ' },
    { fault: 'an object instead of a list', table: { commands: TABLE }, error: 'the table is not a list of commands' },
    { fault: 'an empty list', table: [], error: 'the table is not a list of commands' },
    { fault: 'a command without a name', table: [command({ name: '' })], error: 'entry 0: no command name' },
    { fault: 'a command listed twice', table: [TABLE[0], TABLE[1], TABLE[0]], error: 'get_game_path: listed twice' },
    { fault: 'an unknown run kind', table: [command({ runs: 'later' })], error: 'verify_files: runs "later", not task or at_once' },
    { fault: 'arguments that are no list', table: [command({ args: {} })], error: 'verify_files: args is not a list' },
    {
      fault: 'an argument without a type',
      table: [command({ args: [{ key: 'gamePath' }] })],
      error: 'verify_files: every argument needs a key and a type',
    },
    {
      fault: 'a record without its name',
      table: [command({ args: [{ key: 'manifest', type: 'record' }] })],
      error: 'verify_files: record argument manifest names no record',
    },
    {
      fault: 'a record name on another type',
      table: [command({ args: [{ key: 'gamePath', type: 'text', record: 'Manifest' }] })],
      error: 'verify_files: argument gamePath names a record but is text',
    },
    {
      fault: 'an argument key listed twice',
      table: [command({ args: [{ key: 'gamePath', type: 'text' }, { key: 'gamePath', type: 'text?' }] })],
      error: 'verify_files: argument gamePath listed twice',
    },
  ])('refuses a table with $fault and writes nothing', ({ table, error }) => {
    const { out, status, stderr } = generateFrom(table);
    expect(status).toBe(1);
    expect(stderr).toContain(error);
    expect(existsSync(out)).toBe(false);
  });
});

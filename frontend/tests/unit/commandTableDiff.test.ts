import { describe, expect, it } from 'vitest';
import { commandTableDifferences, type NativeCommand } from '../support/commandTableDiff';

const NATIVE: NativeCommand[] = [
  { name: 'get_game_path', runs: 'task', args: [], available: false },
  {
    name: 'verify_files',
    runs: 'task',
    args: [
      { key: 'gamePath', type: 'text' },
      { key: 'manifest', type: 'record', record: 'Manifest' },
    ],
    available: true,
  },
  { name: 'open_url', runs: 'at_once', args: [{ key: 'url', type: 'text' }], available: false },
];

const FRONT_END = {
  get_game_path: { runs: 'task', args: {} },
  verify_files: { runs: 'task', args: { gamePath: 'text', manifest: 'record:Manifest' } },
  open_url: { runs: 'at_once', args: { url: 'text' } },
} as const;

describe('command table comparison', () => {
  it('finds nothing when both agree', () => {
    expect(commandTableDifferences(FRONT_END, NATIVE)).toEqual([]);
  });

  it.each([
    {
      fault: 'a renamed command',
      frontEnd: { ...FRONT_END, get_game_paths: FRONT_END.get_game_path, get_game_path: undefined },
      expected: ['get_game_path: in the native table only', "get_game_paths: in the front end's list only"],
    },
    {
      fault: 'another run kind',
      frontEnd: { ...FRONT_END, open_url: { runs: 'task', args: { url: 'text' } } },
      expected: ["open_url: runs at_once natively, task in the front end's list"],
    },
    {
      fault: 'a renamed argument key',
      frontEnd: { ...FRONT_END, open_url: { runs: 'at_once', args: { link: 'text' } } },
      expected: ["open_url: arguments (url: text) natively, (link: text) in the front end's list"],
    },
    {
      fault: 'another argument type',
      frontEnd: { ...FRONT_END, open_url: { runs: 'at_once', args: { url: 'text?' } } },
      expected: ["open_url: arguments (url: text) natively, (url: text?) in the front end's list"],
    },
    {
      fault: 'another record',
      frontEnd: { ...FRONT_END, verify_files: { runs: 'task', args: { gamePath: 'text', manifest: 'record:GameFile[]' } } },
      expected: [
        "verify_files: arguments (gamePath: text, manifest: record:Manifest) natively, (gamePath: text, manifest: record:GameFile[]) in the front end's list",
      ],
    },
    {
      fault: 'arguments in another order',
      frontEnd: { ...FRONT_END, verify_files: { runs: 'task', args: { manifest: 'record:Manifest', gamePath: 'text' } } },
      expected: [
        "verify_files: arguments (gamePath: text, manifest: record:Manifest) natively, (manifest: record:Manifest, gamePath: text) in the front end's list",
      ],
    },
  ])('reports $fault', ({ frontEnd, expected }) => {
    const list = Object.fromEntries(Object.entries(frontEnd).filter(([, shape]) => shape !== undefined));
    expect(commandTableDifferences(list as typeof FRONT_END, NATIVE)).toEqual(expected);
  });
});

// Writes the front end's command list from the native command table, the JSON array that
// `zarn-invoke --table` prints:
//   node tools/command-table.mjs --program <zarn-invoke> --out generated/commandTable.ts
//   node tools/command-table.mjs --table <table.json> --out generated/commandTable.ts
// An unchanged list is left untouched, so relinking the native side alone rebuilds no pages.
import { readFileSync } from 'node:fs';
import { parseArgs } from 'node:util';
import { ToolError, runProgram, runTool, writeIfChanged } from './native-output.mjs';

const RUN_KINDS = ['task', 'at_once'];
const IDENTIFIER = /^[A-Za-z_$][\w$]*$/;

const isObject = (value) => typeof value === 'object' && value !== null && !Array.isArray(value);
const isName = (value) => typeof value === 'string' && value !== '';

// Records carry their record name in the tag: record:Manifest, record:GameFile[].
function argTag(arg, where) {
  if (!isObject(arg) || !isName(arg.key) || !isName(arg.type)) {
    throw new ToolError(`${where}: every argument needs a key and a type`);
  }
  if (arg.type === 'record') {
    if (!isName(arg.record)) throw new ToolError(`${where}: record argument ${arg.key} names no record`);
    return `record:${arg.record}`;
  }
  if (arg.record !== undefined) throw new ToolError(`${where}: argument ${arg.key} names a record but is ${arg.type}`);
  return arg.type;
}

function readCommand(entry, index, seen) {
  if (!isObject(entry) || !isName(entry.name)) throw new ToolError(`entry ${index}: no command name`);
  const { name, runs, args } = entry;
  if (seen.has(name)) throw new ToolError(`${name}: listed twice`);
  seen.add(name);
  if (!RUN_KINDS.includes(runs)) throw new ToolError(`${name}: runs ${JSON.stringify(runs)}, not task or at_once`);
  if (!Array.isArray(args)) throw new ToolError(`${name}: args is not a list`);
  const tags = args.map((arg) => [arg?.key, argTag(arg, name)]);
  const keys = new Set();
  for (const [key] of tags) {
    if (keys.has(key)) throw new ToolError(`${name}: argument ${key} listed twice`);
    keys.add(key);
  }
  return { name, runs, tags };
}

function readTable(table) {
  if (!Array.isArray(table) || table.length === 0) throw new ToolError('the table is not a list of commands');
  const seen = new Set();
  return table.map((entry, index) => readCommand(entry, index, seen));
}

const key = (text) => (IDENTIFIER.test(text) ? text : JSON.stringify(text));

function commandLine({ name, runs, tags }) {
  const args = tags.map(([argKey, tag]) => `${key(argKey)}: ${JSON.stringify(tag)}`).join(', ');
  return `  ${key(name)}: { runs: ${JSON.stringify(runs)}, args: {${args ? ` ${args} ` : ''}} },`;
}

function commandModule(commands) {
  const tags = [...new Set(commands.flatMap((command) => command.tags.map(([, tag]) => tag)))];
  const argTag = tags.length ? tags.map((tag) => `\n  | ${JSON.stringify(tag)}`).join('') : ' never';
  return [
    '// Generated from `zarn-invoke --table` by tools/command-table.mjs at build time; edits are lost.',
    '',
    `export type RunKind = ${RUN_KINDS.map((kind) => JSON.stringify(kind)).join(' | ')};`,
    '',
    `export type ArgTag =${argTag};`,
    '',
    '// Argument keys in decoding order, commands in table order.',
    'export const COMMANDS = {',
    ...commands.map(commandLine),
    '} as const satisfies Readonly<',
    '  Record<string, { readonly runs: RunKind; readonly args: Readonly<Record<string, ArgTag>> }>',
    '>;',
    '',
    'export type CommandName = keyof typeof COMMANDS;',
    '',
  ].join('\n');
}

function parseTable(text, source) {
  try {
    return JSON.parse(text);
  } catch (error) {
    throw new ToolError(`no JSON from ${source}: ${error.message}`);
  }
}

function main() {
  const { values } = parseArgs({
    options: { program: { type: 'string' }, table: { type: 'string' }, out: { type: 'string' } },
  });
  if (!values.out || !values.program === !values.table) {
    throw new ToolError('usage: command-table.mjs (--program <zarn-invoke> | --table <file>) --out <file.ts>');
  }
  const source = values.program ?? values.table;
  const text = values.program ? runProgram(values.program, '--table') : readFileSync(values.table, 'utf8');
  writeIfChanged(values.out, commandModule(readTable(parseTable(text, source))));
}

runTool('command-table', main);

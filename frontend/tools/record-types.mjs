// Writes the front end's record types from the native field tables, the TypeScript
// declarations that `zarn-invoke --records` prints:
//   node tools/record-types.mjs --program <zarn-invoke> --out generated/records.ts
// An unchanged module is left untouched.
import { parseArgs } from 'node:util';
import { ToolError, runProgram, runTool, writeIfChanged } from './native-output.mjs';

const DECLARATION = /^export (?:interface|type) ([A-Za-z_$][\w$]*)/gm;

// The native side declares each record and enum once, what it names first; a name twice or
// none at all means the program printed something else.
function checkDeclarations(text, source) {
  const names = [...text.matchAll(DECLARATION)].map((match) => match[1]);
  if (names.length === 0) throw new ToolError(`no record declarations from ${source}`);
  const seen = new Set();
  for (const name of names) {
    if (seen.has(name)) throw new ToolError(`${name}: declared twice`);
    seen.add(name);
  }
  return text;
}

function recordModule(declarations) {
  return [
    '// Generated from `zarn-invoke --records` by tools/record-types.mjs at build time; edits are lost.',
    '',
    declarations.trimEnd(),
    '',
  ].join('\n');
}

function main() {
  const { values } = parseArgs({ options: { program: { type: 'string' }, out: { type: 'string' } } });
  if (!values.out || !values.program) {
    throw new ToolError('usage: record-types.mjs --program <zarn-invoke> --out <file.ts>');
  }
  const text = runProgram(values.program, '--records');
  writeIfChanged(values.out, recordModule(checkDeclarations(text, values.program)));
}

runTool('record-types', main);

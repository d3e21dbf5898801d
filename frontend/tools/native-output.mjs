// What the tools that write generated/ from a native program's output share: running the
// program, replacing a module only when its text changed, and a failure told in one line.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { dirname } from 'node:path';

export class ToolError extends Error {}

export function runProgram(program, flag) {
  try {
    return execFileSync(program, [flag], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  } catch (error) {
    const how = error.status != null ? `exit ${error.status}` : (error.signal ?? error.code ?? error.message);
    const said = String(error.stderr ?? '').trim();
    throw new ToolError(`${program} ${flag} failed (${how})${said ? `: ${said}` : ''}`);
  }
}

// Written under a temporary name and renamed, so a failed run never leaves half a module. An
// unchanged module keeps its time stamp, so relinking the native side alone rebuilds no pages.
export function writeIfChanged(path, text) {
  if (existsSync(path) && readFileSync(path, 'utf8') === text) return;
  mkdirSync(dirname(path), { recursive: true });
  const temporary = `${path}.${process.pid}.tmp`;
  writeFileSync(temporary, text);
  renameSync(temporary, path);
}

// Our own errors and those of the file system end the run with "<tool>: <text>" and exit code 1.
export function runTool(tool, main) {
  try {
    main();
  } catch (error) {
    if (!(error instanceof ToolError) && error?.code === undefined) throw error;
    console.error(`${tool}: ${error.message}`);
    process.exitCode = 1;
  }
}

// Compares the front end's command list with the native table that `zarn-invoke --table` prints.
import type { ArgTag } from '../../src/bridge/commands';

export interface NativeCommand {
  name: string;
  runs: string;
  args: { key: string; type: string; record?: string }[];
  available: boolean;
}

type FrontEndList = Readonly<Record<string, { readonly runs: string; readonly args: Readonly<Record<string, ArgTag>> }>>;

const describeNativeArg = ({ key, type, record }: NativeCommand['args'][number]) =>
  type === 'record' ? `${key}: record:${record}` : `${key}: ${type}`;

// One line per difference; none when both agree.
export function commandTableDifferences(frontEnd: FrontEndList, native: NativeCommand[]): string[] {
  const differences: string[] = [];
  const nativeByName = new Map(native.map((command) => [command.name, command]));
  for (const name of nativeByName.keys()) {
    if (!(name in frontEnd)) differences.push(`${name}: in the native table only`);
  }
  for (const [name, shape] of Object.entries(frontEnd)) {
    const nativeCommand = nativeByName.get(name);
    if (!nativeCommand) {
      differences.push(`${name}: in the front end's list only`);
      continue;
    }
    if (nativeCommand.runs !== shape.runs) {
      differences.push(`${name}: runs ${nativeCommand.runs} natively, ${shape.runs} in the front end's list`);
    }
    const nativeArgs = nativeCommand.args.map(describeNativeArg).join(', ');
    const frontEndArgs = Object.entries(shape.args)
      .map(([key, tag]) => `${key}: ${tag}`)
      .join(', ');
    if (nativeArgs !== frontEndArgs) {
      differences.push(`${name}: arguments (${nativeArgs}) natively, (${frontEndArgs}) in the front end's list`);
    }
  }
  return differences;
}

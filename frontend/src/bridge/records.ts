// Records that cross the bridge, as the native side writes them. Those with a native field
// table come from generated/records.ts, which the build writes from `zarn-invoke --records`;
// the rest are kept here by hand. A GameFile is received and handed back unchanged.
export type * from '../../generated/records';

import type { ServerEntryKind } from '../../generated/records';

// A selection the catalog does not hold is shown as a development server.
export type ServerKind = ServerEntryKind | 'development';

// A reply of the web service passed on as it came.
export type WebReply = Record<string, unknown>;

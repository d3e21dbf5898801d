// The signed-in player of preview mode: any user name and password sign in, no request leaves
// the page.
import type { WebReply } from '../bridge/records';

export const PREVIEW_TOKEN = 'preview-token';
export const PREVIEW_PLAYER_COUNT = 128;

function character(id: number, name: string, level: number, job: string) {
  return {
    id,
    name,
    level,
    job,
    meso: 1_250_000 * id,
    stats: { str: 40 + id, dex: 25, int: 4, luk: 4, hp: 900, maxhp: 900, mp: 300, maxmp: 300 },
  };
}

let signedInAs = 'Player';
let characterOrder = [1, 2];
const CHARACTERS = [character(1, 'Aldric', 72, 'Hero'), character(2, 'Brisa', 35, 'Priest')];

// Saves a new order when it names exactly the preview characters; answers whether it did.
export function previewReorder(ids: unknown): boolean {
  if (!Array.isArray(ids) || ids.length !== CHARACTERS.length) return false;
  if (!CHARACTERS.every((entry) => ids.includes(entry.id))) return false;
  characterOrder = ids.map(Number);
  return true;
}

export function previewLogin(args: Record<string, unknown>): WebReply {
  signedInAs = String(args.username ?? '') || 'Player';
  return { token: PREVIEW_TOKEN, user: previewUser() };
}

export function previewUser(): WebReply {
  return {
    username: signedInAs,
    votePoints: 12,
    glimmerPoint: 15_400,
    cashCredit: 2_500,
    characterSlots: 6,
    characters: characterOrder.map((id) => structuredClone(CHARACTERS.find((entry) => entry.id === id)!)),
  };
}

// The reply of the user fetch: only the preview token is known.
export function previewUserFor(args: Record<string, unknown>): WebReply | Promise<never> {
  return args.token === PREVIEW_TOKEN ? previewUser() : Promise.reject('Token expired');
}

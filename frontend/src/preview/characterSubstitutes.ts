// Preview stand-ins for the character and home commands: made-up inventories, a shop, news and a
// daily log-in status; actions answer as the service would without changing anything else.
import { PREVIEW_TOKEN, previewReorder } from './previewAccount';

type Substitute = (args: Record<string, unknown>) => unknown;

const tokenOk = (args: Record<string, unknown>) => args.token === PREVIEW_TOKEN;
const expired = () => Promise.reject('Token expired');
const HOUR_MS = 3_600_000;

function item(itemId: number, quantity = 1, id?: number) {
  return id === undefined ? { itemId, quantity } : { itemId, quantity, id };
}

function previewInventory(characterId: number) {
  return {
    character: { id: characterId },
    inventory: {
      equipped: [item(1302000, 1, 1), item(1040002, 1, 2), item(1072001, 1, 3)],
      use: [item(2000000, 120), item(2000003, 45)],
      setup: [],
      etc: [item(4000000, 12)],
      cash: characterId === 1 ? [item(5000000)] : [],
    },
  };
}

function previewPosts() {
  const now = Date.now();
  return [
    { threadId: 101, title: 'Winter event is live', excerpt: 'Snowmen have appeared in every town. Collect snowflakes for rewards.', authorName: 'GM Hollis', publishedAt: new Date(now - 2 * HOUR_MS).toISOString() },
    { threadId: 100, title: 'Maintenance finished', excerpt: 'The servers are back up after the weekly maintenance.', authorName: 'GM Ria', publishedAt: new Date(now - 30 * HOUR_MS).toISOString() },
  ];
}

const PREVIEW_DAILY_LOGIN = {
  dailyLogin: { timeUntilResetSeconds: 3725, currentCycleDay: 5, claimedDays: [1, 2, 4], canClaimToday: true },
  weeklyBonus: { hasClaimedThisWeek: false, canClaim: false },
  sixWeekMilestone: { weeksCompleted: 2, canClaim: false, milestoneClaimed: false },
  dailyQuests: { completed: 2, total: 5 },
  weeklyQuests: { completed: 1, total: 3 },
};

export const CHARACTER_SUBSTITUTES: Record<string, Substitute> = {
  api_get_character_inventory: (args) => (tokenOk(args) ? previewInventory(Number(args.characterId)) : expired()),
  api_get_character_fm_shop: (args) => ({
    items: Number(args.characterId) === 1 ? [{ itemId: 2000000, quantity: 100, price: 1_500_000, bundles: 2 }] : [],
    characterName: '',
    characterId: Number(args.characterId),
  }),
  api_disconnect_character: (args) =>
    tokenOk(args) ? { success: true, message: 'Character disconnected successfully' } : expired(),
  api_update_character_stats: (args) =>
    tokenOk(args) ? { success: false, message: 'Upgrades are not available in preview mode', newStat: 0, remaining: 0 } : expired(),
  api_reorder_characters: (args) => {
    if (!tokenOk(args)) return expired();
    return previewReorder(args.characterIds)
      ? { success: true, message: 'Character order updated' }
      : { success: false, message: 'Failed to reorder characters (400)' };
  },
  api_get_announcements: () => ({ posts: previewPosts() }),
  api_get_daily_login_status: (args) => (tokenOk(args) ? structuredClone(PREVIEW_DAILY_LOGIN) : expired()),
  api_get_voting_status: (args) => (tokenOk(args) ? { todayVotes: 1, maxDailyVP: 3 } : expired()),
};

// What the stand-in native side answers for the main window's start-up around the game files and
// the account: no DirectX notice, no self-update, no crash report, no saved login, the play gate
// closed. Tests add the folder, the files and the account they are about.
import type { Reply } from './pageHarness';

export const STARTUP_REPLIES: Record<string, Reply> = {
  check_directx9: { value: true },
  launcher_self_update_check: { value: { enabled: true, action: 'none', notice: null } },
  upload_pending_crash_reports: { value: { scanned: 0, eligible: 0, uploaded: 0, failed: 0, skipped: 0, invalid: 0, reports: [] } },
  load_login_credentials: { value: null },
  get_play_verification_status: { value: { state: 'verificationRequired', message: 'Verification required', playEnabled: false } },
  cancel_play_verification: { value: null },
  clear_launch_authorization: { value: null },
  reset_download: { value: null },
};

// A daily log-in status with every kind of day: claimed, missed, claimable and future.
export const DAILY_LOGIN = {
  dailyLogin: { timeUntilResetSeconds: 3725, currentCycleDay: 5, claimedDays: [1, 2, 4], canClaimToday: true },
  weeklyBonus: { hasClaimedThisWeek: false, canClaim: true },
  sixWeekMilestone: { weeksCompleted: 2, canClaim: false, milestoneClaimed: false },
  dailyQuests: { completed: 2, total: 5 },
  weeklyQuests: { completed: 0, total: 0 },
};

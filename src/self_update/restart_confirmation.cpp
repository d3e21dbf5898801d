#include "self_update/restart_confirmation.hpp"

#include "common/output.hpp"
#include "platform/crypto/digest_file.hpp"
#include "platform/processes.hpp"
#include "self_update/ledger.hpp"
#include "self_update/notice.hpp"
#include "self_update/staged_update.hpp"

namespace zarn::self_update {

void confirm_self_update_restart(const SelfUpdateRestart& record,
                                 const std::filesystem::path& executable) {
  if (record.old_pid) (void)platform::wait_for_process_exit(*record.old_pid, OLD_LAUNCHER_WAIT);
  std::string running = digest::sha1_file_hex(executable).value_or("");
  std::string key = normalize_exe_path(executable);
  auto ledger = load_attempt_ledger();
  if (record.expected_sha1 && sha1_matches(*record.expected_sha1, running)) {
    out::line("Launcher self-update confirmed: now running " + *record.expected_sha1);
    set_attempt_outcome(ledger, key, *record.expected_sha1, APPLIED);
  } else {
    out::line("Launcher self-update did not take effect (running " + running + ")");
    if (record.expected_sha1)
      set_attempt_outcome(ledger, key, *record.expected_sha1, "failed: still running " + running);
    set_self_update_notice(NOT_TAKEN_EFFECT_NOTICE);
  }
  (void)save_attempt_ledger(ledger);
}

}  // namespace zarn::self_update

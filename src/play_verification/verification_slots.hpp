#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "common/cancellation.hpp"

namespace zarn::play {

// The slots through which preparations and cancellations reach a running verification session.
// Only the verification path fills them, so with it switched off they stay empty.

inline constexpr std::string_view VERIFICATION_WINDOW_LABEL = "launcher-verification";

// VERIFICATION_SESSION holds this: abort() cancels the session and wipes its secrets.
class PendingVerification {
 public:
  virtual ~PendingVerification() = default;
  virtual void abort() = 0;
};

// VERIFICATION_WINDOW holds the application handle that opened the verification window.
class VerificationWindowHost {
 public:
  virtual ~VerificationWindowHost() = default;
  // Closes the window with that label if it exists; failures are the host's to ignore.
  virtual void close_window(std::string_view label) = 0;
};

// `task` is a second handle of the session's cancellation, held apart from the session itself.
void store_pending_verification(std::shared_ptr<PendingVerification> session,
                                CancellationToken task);
void store_verification_window(std::shared_ptr<VerificationWindowHost> host);

// Aborts the pending session and cancels its task, each taken out of its slot first.
void end_pending_verification();

// Lets go of the pending session and its task without cancelling them, then closes the window.
void drop_pending_session();

void close_verification_window();

}  // namespace zarn::play

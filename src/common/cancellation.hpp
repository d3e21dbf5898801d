#pragma once

#include <atomic>
#include <memory>

namespace zarn {

// A request to stop long work, which the work looks at between its steps. Copies share one
// flag, so whoever calls the work off needs no hold on the work itself, and the work may hand
// the token on to whatever it waits for.
class CancellationToken {
 public:
  CancellationToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

  void cancel() const { flag_->store(true); }
  // Withdraws the request, for a record that goes back to its start between two runs.
  void clear() const { flag_->store(false); }
  bool cancelled() const { return flag_->load(); }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace zarn

#include "play_verification/play_preparation.hpp"

#include <condition_variable>
#include <mutex>
#include <utility>

#include "common/observer_slot.hpp"
#include "play_verification/launch_authorization.hpp"
#include "play_verification/live_selection.hpp"
#include "play_verification/observers.hpp"
#include "play_verification/play_state.hpp"
#include "play_verification/verification_slots.hpp"
#include "play_verification/verification_switch.hpp"
#include "play_verification/verified_preparation.hpp"

namespace zarn::play {
namespace {

ObserverSlot<PreparationPoint, std::uint64_t>& preparation_observer() {
  static auto* slot = new ObserverSlot<PreparationPoint, std::uint64_t>();
  return *slot;
}

void reach(PreparationPoint point, std::uint64_t session) {
  preparation_observer().notify(point, session);
}

// Serialises preparations first come, first served; held across every wait of a preparation.
class PreparationLock {
 public:
  class Turn {
   public:
    explicit Turn(PreparationLock& owner) : owner_(&owner) {}
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn() { owner_->finish_turn(); }

   private:
    PreparationLock* owner_;
  };

  Turn wait_for_turn() {
    std::unique_lock lock(mutex_);
    std::uint64_t ticket = next_ticket_++;
    lock.unlock();
    reach(PreparationPoint::WaitingForLock, 0);
    lock.lock();
    turn_changed_.wait(lock, [&] { return serving_ == ticket; });
    return Turn(*this);
  }

 private:
  void finish_turn() {
    {
      std::lock_guard lock(mutex_);
      ++serving_;
    }
    turn_changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable turn_changed_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
};

PreparationLock& preparation_lock() {
  static auto* lock = new PreparationLock();
  return *lock;
}

Result<PlayGateView> cancelled() {
  take_live_selection();
  return fail(ErrorKind::Cancelled, std::string(PREPARATION_CANCELLED));
}

}  // namespace

Result<PlayGateView> prepare_play_session(const SecretText& token, std::filesystem::path executable,
                                          std::uint32_t server_selection,
                                          const VerificationServices* verified) {
  auto turn = preparation_lock().wait_for_turn();
  std::uint64_t session = begin_play_session();
  reach(PreparationPoint::SessionNumberTaken, session);

  end_pending_verification();
  close_verification_window();
  take_live_selection();

  if (PLAY_VERIFICATION_ENABLED) {
    return run_verified_preparation(verified, token, std::move(executable), server_selection,
                                    session);
  }

  // Every state this preparation stores waits for its session to be current, so a cancellation
  // that lands in between is never overwritten.
  set_play_state_if_current(session, PlayStateKind::AssigningGateway);
  auto recorded = select_live_server(server_selection, std::move(executable));
  drop_pending_session();

  if (current_play_session() != session) return cancelled();
  reach(PreparationPoint::SessionChecked, session);

  if (!recorded) {
    take_live_selection();
    auto message = fail_play_state_if_current(session, classify_play_error(recorded.error()));
    if (!message) return fail(ErrorKind::Cancelled, std::string(PREPARATION_CANCELLED));
    return fail(std::move(*message));
  }
  if (!mark_ready_if_current(session)) return cancelled();
  return get_play_verification_status();
}

void clear_play_authorization() {
  advance_play_session();
  end_pending_verification();
  close_verification_window();
  revoke_launch_authorization();
  set_play_state(PlayStateKind::VerificationRequired);
}

void set_preparation_observer(PreparationObserver observer) {
  preparation_observer().set(std::move(observer));
}

}  // namespace zarn::play

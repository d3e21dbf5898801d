#include <algorithm>
#include <asio/basic_waitable_timer.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <condition_variable>
#include <mutex>

#include "common/runtime.hpp"
#include "platform/net/timed_tcp.hpp"

namespace zarn::platform {
namespace {

// The process clock seen through asio's clock interface.
struct ProcessClock {
  using duration = Clock::Duration;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = Clock::Instant;
  static constexpr bool is_steady = true;
  static time_point now() { return zarn::clock().now(); }
};

// The event loop re-checks the process clock at least this often, so a deadline also passes
// when a test moves the clock on instead of waiting.
constexpr auto CLOCK_POLL = std::chrono::milliseconds(20);

struct PollingWait {
  static ProcessClock::duration to_wait_duration(const ProcessClock::duration& d) {
    return std::min<ProcessClock::duration>(d, CLOCK_POLL);
  }
  static ProcessClock::duration to_wait_duration(const ProcessClock::time_point& t) {
    return to_wait_duration(t - ProcessClock::now());
  }
};

using DeadlineTimer = asio::basic_waitable_timer<ProcessClock, PollingWait>;

class Outcome {
 public:
  void finish(bool ok) {
    std::lock_guard lock(mutex_);
    ok_ = ok;
    done_ = true;
    changed_.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return done_; });
    return ok_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  bool ok_ = false;
};

}  // namespace

// Touched only on the event loop's thread once created.
struct TimedTcpConnection::State {
  explicit State(asio::io_context& io) : socket(io), timer(io) {}
  asio::ip::tcp::socket socket;
  DeadlineTimer timer;
};

namespace {

using StatePtr = std::shared_ptr<TimedTcpConnection::State>;

// Starts `operation` on the event loop with the deadline timer armed and waits for its end.
// The operation calls its completion with whether it succeeded; success counts only while
// the deadline has not passed.
template <class Operation>
bool run_before(const StatePtr& state, Clock::Instant deadline, Operation operation) {
  if (zarn::clock().now() >= deadline) return false;
  auto outcome = std::make_shared<Outcome>();
  asio::post(runtime::io(), [state, deadline, outcome, operation]() mutable {
    state->timer.expires_at(deadline);
    state->timer.async_wait([state](const std::error_code& ec) {
      if (ec) return;  // cancelled: the operation ended first
      std::error_code ignored;
      state->socket.cancel(ignored);
    });
    operation(*state, [state, deadline, outcome](bool ok) {
      state->timer.cancel();
      outcome->finish(ok && ProcessClock::now() < deadline);
    });
  });
  return outcome->wait();
}

}  // namespace

std::optional<TimedTcpConnection> TimedTcpConnection::connect(const Ipv4Endpoint& endpoint,
                                                              Clock::Instant deadline) {
  auto state = std::make_shared<State>(runtime::io());
  asio::ip::tcp::endpoint target(asio::ip::address_v4(endpoint.address), endpoint.port);
  TimedTcpConnection connection(state);
  bool ok = run_before(state, deadline, [target](State& s, auto complete) {
    s.socket.async_connect(target, [complete](const std::error_code& ec) { complete(!ec); });
  });
  if (!ok) return std::nullopt;
  return connection;
}

bool TimedTcpConnection::read_exact(std::span<std::uint8_t> buffer, Clock::Instant deadline) {
  if (!state_) return false;
  return run_before(state_, deadline, [buffer](State& s, auto complete) {
    asio::async_read(s.socket, asio::buffer(buffer.data(), buffer.size()),
                     [complete, size = buffer.size()](const std::error_code& ec, std::size_t n) {
                       complete(!ec && n == size);
                     });
  });
}

TimedTcpConnection& TimedTcpConnection::operator=(TimedTcpConnection&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}

TimedTcpConnection::~TimedTcpConnection() { close(); }

void TimedTcpConnection::close() {
  if (!state_) return;
  asio::post(runtime::io(), [state = std::move(state_)] {
    std::error_code ignored;
    state->timer.cancel();
    state->socket.close(ignored);
  });
}

}  // namespace zarn::platform

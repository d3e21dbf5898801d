#include "platform/shell.hpp"

#include <atomic>

namespace zarn::platform::shell {
namespace {

class NoWindows final : public Windows {
 public:
  bool exists(std::string_view) override { return false; }
  Status create(const WindowSpec&) override { return not_running(); }
  Status focus(std::string_view) override { return not_running(); }
  Status close(std::string_view) override { return not_running(); }
  Status set_inner_size(std::string_view, LogicalSize) override { return not_running(); }
  Status center(std::string_view) override { return not_running(); }

 private:
  static Status not_running() { return fail("the window system is not running"); }
};

std::atomic<Windows*>& active() {
  static std::atomic<Windows*> slot{nullptr};
  return slot;
}

}  // namespace

bool is_builtin_command(std::string_view name) {
  for (auto builtin : BUILTIN_COMMANDS)
    if (builtin == name) return true;
  return false;
}

Windows& windows() {
  static auto* none = new NoWindows();
  Windows* current = active().load();
  return current != nullptr ? *current : *none;
}

void set_active_windows(Windows* current) { active().store(current); }

}  // namespace zarn::platform::shell

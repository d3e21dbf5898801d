#include "common/large_blocks.hpp"

#include <atomic>

namespace zarn::large_blocks {
namespace {

std::atomic<Hint>& installed() {
  static std::atomic<Hint> hint{nullptr};
  return hint;
}

}  // namespace

void set_hint(Hint hint) { installed().store(hint); }

void hint(void* block, std::size_t size) {
  if (Hint h = installed().load(); h != nullptr) h(block, size);
}

}  // namespace zarn::large_blocks

#include "platform/memory.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace zarn::platform {

void prefer_large_pages(void* block, std::size_t size) {
  // Below two huge pages a block rarely holds a whole aligned one.
  constexpr std::size_t SMALLEST = 4u << 20;
  if (block == nullptr || size < SMALLEST) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t start = (begin + page - 1) / page * page;
  const std::uintptr_t end = (begin + size) / page * page;
  // Only advice: a system without huge pages refuses it, and the block works as before.
  if (end > start) (void)::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace zarn::platform

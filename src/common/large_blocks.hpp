#pragma once

#include <cstddef>

namespace zarn::large_blocks {

// How the program backs a large block it is about to fill: the platform's way, set once by
// whoever builds the program. Without one, blocks take the default pages.
using Hint = void (*)(void* block, std::size_t size);
void set_hint(Hint hint);

// Hands the block to the hint, when there is one.
void hint(void* block, std::size_t size);

}  // namespace zarn::large_blocks

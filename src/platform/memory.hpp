#pragma once

#include <cstddef>

namespace zarn::platform {

// Asks for the whole pages of a block of several MiB to come as huge pages where the system
// has them: filling many megabytes page by page costs the program a fault per 4 KiB. Smaller
// blocks are left as they are.
void prefer_large_pages(void* block, std::size_t size);

}  // namespace zarn::platform

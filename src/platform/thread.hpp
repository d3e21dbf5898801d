#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "common/result.hpp"

namespace zarn::platform {

// Runs `job` on a new thread with a stack of `stack_bytes` and waits for it to end. Fails only
// when the thread cannot be created; the error is the system's.
[[nodiscard]] Status run_on_thread_with_stack(std::size_t stack_bytes, std::string_view name,
                                              std::move_only_function<void()> job);

// The stack size of the calling thread, when the system can tell.
std::size_t current_thread_stack_size();

}  // namespace zarn::platform

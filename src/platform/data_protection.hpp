#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/result.hpp"

namespace zarn::platform {

using Bytes = std::vector<std::uint8_t>;

// The system's per-user data protection: what protect_for_current_user gives can be read
// back by unprotect_for_current_user under the same user account only.
[[nodiscard]] Result<Bytes> protect_for_current_user(std::span<const std::uint8_t> plain);

// Fails for bytes protected under another account, damaged bytes and bytes never protected.
[[nodiscard]] Result<Bytes> unprotect_for_current_user(std::span<const std::uint8_t> blob);

// Whether `bytes` have the outer form of protected data (of any account), so a failure to
// unprotect them means foreign or damaged data rather than data in some other format.
bool has_protected_form(std::span<const std::uint8_t> bytes);

}  // namespace zarn::platform

#pragma once

#include <string>
#include <string_view>

namespace zarn::config::test {

// The bytes of a file under tests/config/golden.
std::string golden(std::string_view name);

}  // namespace zarn::config::test

#include "golden.hpp"

#include <filesystem>

#include "support/temp_dir.hpp"

namespace zarn::config::test {

std::string golden(std::string_view name) {
  return zarn::test::read_file(std::filesystem::path(ZARN_CONFIG_GOLDEN_DIR) / name);
}

}  // namespace zarn::config::test

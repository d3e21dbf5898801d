#pragma once

// The dinput8.dll fixtures the build makes from JSON catalogs with windres and ld.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace zarn::server_catalog::test {

inline std::filesystem::path fixture_folder(const std::string& name) {
  return std::filesystem::path(ZARN_DLL_FIXTURES) / name;
}

inline std::vector<std::uint8_t> fixture_bytes(const std::string& name) {
  std::string bytes = zarn::test::read_file(fixture_folder(name) / "dinput8.dll");
  return {bytes.begin(), bytes.end()};
}

inline std::string catalog_json_text() { return zarn::test::read_file(ZARN_CATALOG_JSON); }

// A game folder holding a copy of fixture `name` as its dinput8.dll.
inline void install_fixture(const zarn::test::TempDir& folder, const std::string& name) {
  std::filesystem::copy_file(fixture_folder(name) / "dinput8.dll", folder / "dinput8.dll",
                             std::filesystem::copy_options::overwrite_existing);
}

}  // namespace zarn::server_catalog::test

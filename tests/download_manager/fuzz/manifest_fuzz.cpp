// Feeds arbitrary bytes to the manifest and file-list readers, first as a manifest.json body,
// then as each of the records a manifest holds.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/json.hpp"
#include "download_manager/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarn;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)download_manager::parse_manifest_text(text);
  auto value = json::parse_strict(text);
  if (!value) return 0;
  (void)download_manager::read_game_file(*value);
  (void)download_manager::read_game_file_list(*value);
  (void)download_manager::read_split_part(*value);
  return 0;
}

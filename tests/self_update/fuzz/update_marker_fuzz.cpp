// Feeds arbitrary bytes to the update marker's reader, as text and as the marker file. What it
// reads is written back by the marker's writer into a text that reads the same again.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "common/unicode_text.hpp"
#include "self_update/update_marker.hpp"

namespace {

using namespace zarn::self_update;

void require(bool condition) {
  if (!condition) std::abort();
}

const std::filesystem::path& marker_file() {
  static const std::filesystem::path file = [] {
    auto folder = std::filesystem::temp_directory_path() /
                  ("zarn-update-marker-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder / "zarn-launcher.exe.update.verified";
  }();
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto marker = parse_update_marker(text);
  {
    std::ofstream out(marker_file(), std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  auto from_file = read_update_marker(marker_file());
  require(from_file == (zarn::text::is_valid_utf8(text) ? marker : std::nullopt));
  if (!marker) return 0;
  require(marker->sha1.size() == 40);
  if (!marker->size || !marker->build) return 0;
  auto again =
      parse_update_marker(format_update_marker(marker->sha1, *marker->size, *marker->build));
  require(again == marker);
  return 0;
}

// Feeds arbitrary bytes to the update marker's reader, as text and as the marker file. What it
// reads is written back by the marker's writer into a text that reads the same again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/unicode_text.hpp"
#include "self_update/update_marker.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace zarn::self_update;

void require(bool condition) {
  if (!condition) std::abort();
}

const zarn::test::TempDir folder;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto marker = parse_update_marker(text);
  folder.write("zarn-launcher.exe.update.verified", text);
  auto from_file = read_update_marker(folder / "zarn-launcher.exe.update.verified");
  require(from_file == (zarn::text::is_valid_utf8(text) ? marker : std::nullopt));
  if (!marker) return 0;
  require(marker->sha1.size() == 40);
  if (!marker->size || !marker->build) return 0;
  auto again =
      parse_update_marker(format_update_marker(marker->sha1, *marker->size, *marker->build));
  require(again == marker);
  return 0;
}

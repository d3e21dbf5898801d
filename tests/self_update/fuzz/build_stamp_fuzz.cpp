// Feeds arbitrary bytes to the build-stamp reader as a downloaded launcher's bytes: read in
// memory and from a file. A number it finds is one that a stamp in the bytes carries: another
// stamp with that number keeps it, one with another number makes the bytes carry none.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "self_update/build_stamp.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace zarn::self_update;

void require(bool condition) {
  if (!condition) std::abort();
}

const zarn::test::TempDir folder;

std::string stamp(std::uint64_t number) {
  return std::string(BUILD_STAMP_PREFIX) + std::to_string(number) + ";";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto found = find_build_stamp(bytes);
  folder.write("zarn-launcher.exe.update.tmp", bytes);
  auto checked = check_downloaded_build(folder / "zarn-launcher.exe.update.tmp", found.value_or(1));
  require(checked.has_value() == found.has_value());
  if (!found) return 0;
  require(*found != 0);
  std::string more(bytes);
  more += stamp(*found);
  require(find_build_stamp(more) == found);
  more += stamp(*found == 1 ? 2 : *found - 1);
  require(!find_build_stamp(more).has_value());
  return 0;
}

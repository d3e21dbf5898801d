// Feeds arbitrary bytes to the build-stamp reader as a downloaded launcher's bytes: read in
// memory and from a file. A number it finds is one that a stamp in the bytes carries: another
// stamp with that number keeps it, one with another number makes the bytes carry none.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "self_update/build_stamp.hpp"

namespace {

using namespace zarn::self_update;

void require(bool condition) {
  if (!condition) std::abort();
}

const std::filesystem::path& download_file() {
  static const std::filesystem::path file = [] {
    auto folder = std::filesystem::temp_directory_path() /
                  ("zarn-build-stamp-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder / "zarn-launcher.exe.update.tmp";
  }();
  return file;
}

std::string stamp(std::uint64_t number) {
  return std::string(BUILD_STAMP_PREFIX) + std::to_string(number) + ";";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto found = find_build_stamp(bytes);
  {
    std::ofstream out(download_file(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  auto checked = check_downloaded_build(download_file(), found.value_or(1));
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

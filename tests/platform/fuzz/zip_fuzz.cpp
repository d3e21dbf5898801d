// Feeds arbitrary bytes to the ZIP reader as the OpenSSH archive is unpacked: opened (which
// judges every entry name), then each entry the install takes found and extracted. An entry
// extracted in full is as long as its header says.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/archive/zip_archive.hpp"
#include "platform/openssh_release.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void unpack(const zarn::platform::ZipArchive& archive, std::string_view name) {
  auto entry = archive.find(name);
  if (!entry) return;
  std::uint64_t written = 0;
  auto done = archive.extract(name, [&](std::string_view bytes) -> zarn::Status {
    written += bytes.size();
    return {};
  });
  if (done) require(written == entry->size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarn::platform;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)zip_name_stays_inside(bytes);
  auto archive = ZipArchive::open(bytes);
  if (!archive) return 0;
  const auto& release = openssh_release();
  for (auto name : release.entries)
    unpack(*archive, std::string(release.archive_folder) + "/" + std::string(name));
  return 0;
}

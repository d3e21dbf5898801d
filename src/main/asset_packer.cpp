// Build tool: packs the front end's build output into the launcher's asset store.
// Usage: zarn-asset-packer DIST-FOLDER INDEX.cpp BLOB.bin DEPFILE
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "main/asset_pack.hpp"

namespace {

// Unchanged outputs keep their time stamps, so an unchanged front end rebuilds nothing.
bool write_if_changed(const std::filesystem::path& path, const std::string& content) {
  {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (old == content) return true;
    }
  }
  auto temporary = path;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out.flush()) return false;
  }
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs("usage: zarn-asset-packer DIST-FOLDER INDEX.cpp BLOB.bin DEPFILE\n", stderr);
    return 2;
  }
  const std::filesystem::path dist = argv[1];
  const std::filesystem::path index = argv[2];
  const std::filesystem::path blob = std::filesystem::absolute(argv[3]);
  const std::filesystem::path depfile = argv[4];
  auto packed = zarn::assets::pack_folder(dist);
  if (!packed) {
    std::fprintf(stderr, "zarn-asset-packer: %s\n", packed.error().c_str());
    return 1;
  }
  if (!write_if_changed(blob, packed->blob) ||
      !write_if_changed(index, zarn::assets::render_index_source(*packed, blob)) ||
      !write_if_changed(depfile, zarn::assets::render_depfile(*packed, index))) {
    std::fputs("zarn-asset-packer: cannot write the outputs\n", stderr);
    return 1;
  }
  std::printf("zarn-asset-packer: %zu files, %zu bytes stored\n", packed->entries.size(),
              packed->blob.size());
  return 0;
}

#include "platform/digest_file.hpp"

#include <memory>
#include <span>

#include "platform/digest.hpp"
#include "platform/files.hpp"

namespace zarn::digest {

Result<std::string> sha1_of_file(const std::filesystem::path& file, const FileHashing& how) {
  auto in = platform::InputFile::open(file);
  if (!in) return fail(ErrorKind::Io, std::string(how.open_failed) + in.error());
  auto buffer = std::make_unique_for_overwrite<char[]>(how.block);
  Hasher sha1(Algorithm::Sha1);
  for (;;) {
    auto n = in->read(std::span(buffer.get(), how.block));
    if (!n) return fail(ErrorKind::Io, std::string(how.read_failed) + n.error());
    if (*n == 0) break;
    sha1.update(buffer.get(), *n);
  }
  return sha1.finish_hex();
}

}  // namespace zarn::digest

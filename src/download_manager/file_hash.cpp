#include "download_manager/file_hash.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include "platform/digest.hpp"

namespace zarn::download_manager {
namespace {

std::string system_text(int error) { return std::generic_category().message(error); }

struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::expected<std::string, HashFailure> sha1_of_file(const std::filesystem::path& file,
                                                     std::size_t block) {
  std::unique_ptr<std::FILE, FileClose> in(std::fopen(file.c_str(), "rb"));
  if (!in) return std::unexpected(HashFailure{HashFailure::Stage::Open, system_text(errno)});
  // Unbuffered: each read goes straight into our block, with no second copy.
  std::setvbuf(in.get(), nullptr, _IONBF, 0);
  auto buffer = std::make_unique_for_overwrite<char[]>(block);
  digest::Hasher sha1(digest::Algorithm::Sha1);
  for (;;) {
    std::size_t n = std::fread(buffer.get(), 1, block, in.get());
    if (n > 0) sha1.update(buffer.get(), n);
    if (n < block) {
      if (std::ferror(in.get()))
        return std::unexpected(HashFailure{HashFailure::Stage::Read, system_text(errno)});
      if (std::feof(in.get())) break;
    }
  }
  return sha1.finish_hex();
}

Result<std::string> sha1_file_hex(const std::filesystem::path& file) {
  auto digest = sha1_of_file(file, VERIFY_BLOCK);
  if (digest) return std::move(*digest);
  const char* prefix = digest.error().stage == HashFailure::Stage::Open
                           ? "Failed to open file for hashing: "
                           : "Failed to read file for hashing: ";
  return fail(prefix + digest.error().cause);
}

Result<std::string> hash_file_checked(const std::filesystem::path& file) {
  auto digest = sha1_of_file(file, CHECKED_BLOCK);
  if (digest) return std::move(*digest);
  const char* prefix = digest.error().stage == HashFailure::Stage::Open
                           ? "Failed to open file for hashing: "
                           : "Failed to hash file: ";
  return fail(prefix + digest.error().cause);
}

}  // namespace zarn::download_manager

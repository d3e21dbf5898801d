// Linux has no per-user data protection service, so protected data is sealed with
// AES-256-GCM under a random key of the user's own, kept owner-only in the launcher's local
// data folder. Another account (or another home) has another key, and the tag check refuses
// its data as it refuses damaged bytes.
#include "platform/data_protection.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/known_folders.hpp"
#include "platform/linux/unique_fd.hpp"

namespace zarn::platform {
namespace {

// Blob layout: magic, nonce, ciphertext, tag. The magic is also the authenticated data.
constexpr std::array<std::uint8_t, 4> MAGIC = {'Z', 'U', 'P', 1};
constexpr std::size_t NONCE_SIZE = 12;
constexpr std::size_t TAG_SIZE = 16;
constexpr std::size_t KEY_SIZE = 32;
constexpr std::string_view KEY_FILE_NAME = "user_data.key";

constexpr std::string_view REFUSED =
    "the data was protected for another user account or is damaged";

class Key {
 public:
  Key() = default;
  ~Key() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  Key(Key&& other) noexcept : bytes_(other.bytes_) {
    OPENSSL_cleanse(other.bytes_.data(), other.bytes_.size());
  }
  std::array<std::uint8_t, KEY_SIZE>& bytes() { return bytes_; }
  const std::uint8_t* data() const { return bytes_.data(); }

 private:
  std::array<std::uint8_t, KEY_SIZE> bytes_{};
};

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

Result<std::filesystem::path> key_path() {
  auto folder = launcher_data_folder(KnownFolder::LocalAppData);
  if (!folder) return fail("Could not find the local data folder");
  return *folder / KEY_FILE_NAME;
}

enum class KeyState { Read, Missing };

// Another account that could put a key of its own in place would read every login sealed
// under it, so only the file this account made is a key: its own, with no other right to it.
Result<KeyState> read_key(const std::filesystem::path& path, Key& key) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (fd.get() < 0 && errno == ENOENT) return KeyState::Missing;
  struct stat st {};
  if (fd.get() < 0 ? ::lstat(path.c_str(), &st) != 0 : ::fstat(fd.get(), &st) != 0)
    return fail("cannot read the data protection key: " + errno_text(errno));
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0600)
    return fail(fmt::format(
        "the data protection key {} is not a file of the current user account with mode 600, "
        "so it is not used",
        path.string()));
  // Anything longer than a key is no key; one byte more than a key tells it apart.
  std::array<std::uint8_t, KEY_SIZE + 1> content{};
  std::size_t length = 0;
  while (length < content.size()) {
    ssize_t n = ::read(fd.get(), content.data() + length, content.size() - length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("cannot read the data protection key: " + errno_text(errno));
    if (n == 0) break;
    length += static_cast<std::size_t>(n);
  }
  const bool intact = length == KEY_SIZE;
  if (intact) std::copy_n(content.begin(), KEY_SIZE, key.bytes().begin());
  OPENSSL_cleanse(content.data(), content.size());
  if (!intact) return fail("the data protection key is damaged");
  return KeyState::Read;
}

// The key's folder is this account's alone from its creation; folders above it as usual.
Status create_key_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ec);
  if (!ec && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    ec = std::error_code(errno, std::system_category());
  if (ec) return fail(fmt::format("cannot create the data protection folder: {}", ec.message()));
  return {};
}

// Two launchers may create the key at once: each writes a private file of its own and links
// it into place, which never replaces a key that is already there.
Status create_key(const std::filesystem::path& path) {
  ZARN_TRY_VOID(create_key_folder(path.parent_path()));
  std::error_code ec;
  Key fresh;
  if (RAND_bytes(fresh.bytes().data(), KEY_SIZE) != 1)
    return fail("the system's random source failed");
  auto temp = path;
  temp += fmt::format(".{}.{}.tmp", current_process_id(),
                      std::hash<std::thread::id>{}(std::this_thread::get_id()));
  if (auto written = write_private_file(temp, fresh.bytes()); !written) {
    std::filesystem::remove(temp, ec);
    return fail(written.error().with_context("cannot write the data protection key: "));
  }
  const int linked = ::link(temp.c_str(), path.c_str());
  const int link_errno = errno;
  std::filesystem::remove(temp, ec);
  if (linked != 0 && link_errno != EEXIST)
    return fail("cannot write the data protection key: " +
                std::error_code(link_errno, std::system_category()).message());
  return {};
}

Result<Key> existing_key() {
  auto path = key_path();
  if (!path) return fail(path.error());
  Key key;
  auto state = read_key(*path, key);
  if (!state) return fail(state.error());
  if (*state == KeyState::Missing) return fail(std::string(REFUSED));
  return key;
}

Result<Key> key_for_protecting() {
  auto path = key_path();
  if (!path) return fail(path.error());
  Key key;
  auto state = read_key(*path, key);
  if (state && *state == KeyState::Missing) {
    ZARN_TRY_VOID(create_key(*path));
    state = read_key(*path, key);
  }
  if (!state) return fail(state.error());
  if (*state == KeyState::Missing) return fail("the data protection key vanished");
  return key;
}

int length_of(std::size_t size) { return static_cast<int>(size); }

}  // namespace

bool has_protected_form(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= MAGIC.size() + NONCE_SIZE + TAG_SIZE &&
         std::equal(MAGIC.begin(), MAGIC.end(), bytes.begin());
}

Result<Bytes> protect_for_current_user(std::span<const std::uint8_t> plain) {
  auto key = key_for_protecting();
  if (!key) return fail(key.error());
  Bytes blob(MAGIC.size() + NONCE_SIZE + plain.size() + TAG_SIZE);
  std::copy(MAGIC.begin(), MAGIC.end(), blob.begin());
  std::uint8_t* nonce = blob.data() + MAGIC.size();
  std::uint8_t* sealed = nonce + NONCE_SIZE;
  std::uint8_t* tag = sealed + plain.size();
  if (RAND_bytes(nonce, NONCE_SIZE) != 1) return fail("the system's random source failed");

  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int n = 0;
  bool ok = ctx &&
            EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), nonce) == 1 &&
            EVP_EncryptUpdate(ctx.get(), nullptr, &n, MAGIC.data(), length_of(MAGIC.size())) == 1 &&
            EVP_EncryptUpdate(ctx.get(), sealed, &n, plain.data(), length_of(plain.size())) == 1 &&
            EVP_EncryptFinal_ex(ctx.get(), sealed + n, &n) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TAG_SIZE, tag) == 1;
  if (!ok) return fail("the data could not be encrypted");
  return blob;
}

Result<Bytes> unprotect_for_current_user(std::span<const std::uint8_t> blob) {
  if (!has_protected_form(blob)) return fail("the data is not protected data");
  auto key = existing_key();
  if (!key) return fail(key.error());
  const std::uint8_t* nonce = blob.data() + MAGIC.size();
  const std::uint8_t* sealed = nonce + NONCE_SIZE;
  const std::size_t sealed_size = blob.size() - MAGIC.size() - NONCE_SIZE - TAG_SIZE;
  std::array<std::uint8_t, TAG_SIZE> tag{};
  std::copy_n(sealed + sealed_size, TAG_SIZE, tag.begin());

  // One spare byte keeps the output pointer valid when nothing was sealed: a null output
  // would make OpenSSL take the ciphertext for authenticated data.
  Bytes plain(sealed_size + 1);
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int n = 0;
  bool ok = ctx &&
            EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), nonce) == 1 &&
            EVP_DecryptUpdate(ctx.get(), nullptr, &n, MAGIC.data(), length_of(MAGIC.size())) == 1 &&
            EVP_DecryptUpdate(ctx.get(), plain.data(), &n, sealed, length_of(sealed_size)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TAG_SIZE, tag.data()) == 1;
  if (!ok) return fail("the data could not be decrypted");
  if (EVP_DecryptFinal_ex(ctx.get(), plain.data() + n, &n) != 1) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return fail(std::string(REFUSED));
  }
  plain.resize(sealed_size);
  return plain;
}

}  // namespace zarn::platform

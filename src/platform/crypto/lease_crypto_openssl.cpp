#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "platform/crypto/lease_crypto.hpp"

namespace zarn::platform {
namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

struct KdfFree {
  void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
};
struct KdfCtxFree {
  void operator()(EVP_KDF_CTX* ctx) const { EVP_KDF_CTX_free(ctx); }
};

Pkey x25519_private(std::span<const std::uint8_t, 32> secret) {
  return Pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, secret.data(), secret.size()));
}

bool fits_int(std::size_t size) { return size <= static_cast<std::size_t>(INT_MAX); }

// Feeds the associated data to a GCM context already keyed.
bool add_associated_data(EVP_CIPHER_CTX* ctx, std::span<const std::uint8_t> data, bool encrypt) {
  if (data.empty()) return true;
  if (!fits_int(data.size())) return false;
  int written = 0;
  const int length = static_cast<int>(data.size());
  return encrypt ? EVP_EncryptUpdate(ctx, nullptr, &written, data.data(), length) == 1
                 : EVP_DecryptUpdate(ctx, nullptr, &written, data.data(), length) == 1;
}

CipherCtx gcm_context(std::span<const std::uint8_t, 32> key,
                      std::span<const std::uint8_t, AES_GCM_NONCE_BYTES> nonce, bool encrypt) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return nullptr;
  const int ok = encrypt
                     ? EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr)
                     : EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
  if (ok != 1 || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN,
                                     static_cast<int>(nonce.size()), nullptr) != 1) {
    return nullptr;
  }
  const int keyed = encrypt
                        ? EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data())
                        : EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data());
  if (keyed != 1) return nullptr;
  return ctx;
}

}  // namespace

std::optional<X25519PublicKey> x25519_public_key(std::span<const std::uint8_t, 32> secret) {
  Pkey key = x25519_private(secret);
  if (!key) return std::nullopt;
  X25519PublicKey out{};
  std::size_t length = out.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), out.data(), &length) != 1 || length != out.size())
    return std::nullopt;
  return out;
}

std::optional<X25519Secret> x25519_shared_secret(std::span<const std::uint8_t, 32> secret,
                                                 std::span<const std::uint8_t, 32> peer) {
  Pkey own = x25519_private(secret);
  Pkey other(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer.data(), peer.size()));
  if (!own || !other) return std::nullopt;
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new(own.get(), nullptr));
  X25519Secret shared;
  std::size_t length = shared.size();
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
      EVP_PKEY_derive_set_peer(ctx.get(), other.get()) != 1 ||
      EVP_PKEY_derive(ctx.get(), shared.span().data(), &length) != 1 || length != shared.size()) {
    return std::nullopt;
  }
  if (std::ranges::all_of(shared.span(), [](std::uint8_t b) { return b == 0; }))
    return std::nullopt;
  return shared;
}

bool hkdf_sha256(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> input_key,
                 std::span<const std::uint8_t> info, std::span<std::uint8_t> out) {
  std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
  if (!kdf) return false;
  std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(EVP_KDF_CTX_new(kdf.get()));
  if (!ctx) return false;
  char digest[] = "SHA256";
  // The library takes non-const pointers but only reads through them.
  auto bytes = [](std::span<const std::uint8_t> s) {
    return const_cast<std::uint8_t*>(s.data());  // NOLINT(cppcoreguidelines-pro-type-const-cast)
  };
  OSSL_PARAM params[5];
  std::size_t n = 0;
  params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
  params[n++] =
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, bytes(input_key), input_key.size());
  if (!salt.empty())
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, bytes(salt), salt.size());
  if (!info.empty())
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, bytes(info), info.size());
  params[n] = OSSL_PARAM_construct_end();
  if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) == 1) return true;
  OPENSSL_cleanse(out.data(), out.size());
  return false;
}

bool aes256_gcm_open(std::span<const std::uint8_t, 32> key,
                     std::span<const std::uint8_t, AES_GCM_NONCE_BYTES> nonce,
                     std::span<const std::uint8_t> associated_data,
                     std::span<const std::uint8_t> ciphertext,
                     std::span<const std::uint8_t, AES_GCM_TAG_BYTES> tag,
                     std::span<std::uint8_t> plaintext) {
  if (plaintext.size() != ciphertext.size() || !fits_int(ciphertext.size())) return false;
  CipherCtx ctx = gcm_context(key, nonce, false);
  bool ok = ctx && add_associated_data(ctx.get(), associated_data, false);
  int written = 0;
  if (ok && !ciphertext.empty()) {
    ok = EVP_DecryptUpdate(ctx.get(), plaintext.data(), &written, ciphertext.data(),
                           static_cast<int>(ciphertext.size())) == 1 &&
         static_cast<std::size_t>(written) == ciphertext.size();
  }
  std::array<std::uint8_t, AES_GCM_TAG_BYTES> expected{};
  std::ranges::copy(tag, expected.begin());
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(expected.size()),
                                 expected.data()) == 1;
  std::uint8_t tail[16];
  int tail_length = 0;
  ok = ok && EVP_DecryptFinal_ex(ctx.get(), tail, &tail_length) == 1 && tail_length == 0;
  if (!ok) OPENSSL_cleanse(plaintext.data(), plaintext.size());
  return ok;
}

bool aes256_gcm_seal(std::span<const std::uint8_t, 32> key,
                     std::span<const std::uint8_t, AES_GCM_NONCE_BYTES> nonce,
                     std::span<const std::uint8_t> associated_data,
                     std::span<const std::uint8_t> plaintext, std::span<std::uint8_t> ciphertext,
                     std::span<std::uint8_t, AES_GCM_TAG_BYTES> tag) {
  if (plaintext.size() != ciphertext.size() || !fits_int(plaintext.size())) return false;
  CipherCtx ctx = gcm_context(key, nonce, true);
  bool ok = ctx && add_associated_data(ctx.get(), associated_data, true);
  int written = 0;
  if (ok && !plaintext.empty()) {
    ok = EVP_EncryptUpdate(ctx.get(), ciphertext.data(), &written, plaintext.data(),
                           static_cast<int>(plaintext.size())) == 1 &&
         static_cast<std::size_t>(written) == plaintext.size();
  }
  std::uint8_t tail[16];
  int tail_length = 0;
  return ok && EVP_EncryptFinal_ex(ctx.get(), tail, &tail_length) == 1 && tail_length == 0 &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag.size()),
                             tag.data()) == 1;
}

}  // namespace zarn::platform

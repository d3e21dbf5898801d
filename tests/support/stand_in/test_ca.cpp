#include "stand_in/test_ca.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "common/process_state.hpp"

namespace zarn::test {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* x) const { X509_free(x); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test CA: ") + what + " failed");
}

void add_extension(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
  check(ext != nullptr, "X509V3_EXT_conf_nid");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

Key make_key() {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "EVP_EC_gen");
  return key;
}

Cert make_certificate(EVP_PKEY* key, const char* common_name, long serial, X509* issuer,
                      EVP_PKEY* issuer_key) {
  Cert cert(X509_new());
  check(cert != nullptr, "X509_new");
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * 30);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  bool is_ca = issuer == nullptr;
  X509_set_issuer_name(cert.get(), is_ca ? name : X509_get_subject_name(issuer));
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, is_ca ? cert.get() : issuer, cert.get(), nullptr, nullptr, 0);
  add_extension(cert.get(), &ctx, NID_subject_key_identifier, "hash");
  if (is_ca) {
    add_extension(cert.get(), &ctx, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(cert.get(), &ctx, NID_authority_key_identifier, "keyid:always");
    add_extension(cert.get(), &ctx, NID_basic_constraints, "CA:FALSE");
    add_extension(cert.get(), &ctx, NID_key_usage, "critical,digitalSignature");
    add_extension(cert.get(), &ctx, NID_ext_key_usage, "serverAuth");
    add_extension(cert.get(), &ctx, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
  }
  check(X509_sign(cert.get(), is_ca ? key : issuer_key, EVP_sha256()) > 0, "X509_sign");
  return cert;
}

template <class Write>
std::string to_pem(Write write) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  check(bio != nullptr && write(bio.get()) == 1, "PEM write");
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

TestCertificates make_all() {
  Key ca_key = make_key();
  Cert ca = make_certificate(ca_key.get(), "Zarn test CA", 1, nullptr, nullptr);
  Key server_key = make_key();
  Cert server = make_certificate(server_key.get(), "localhost", 2, ca.get(), ca_key.get());

  TestCertificates out;
  out.ca_pem = to_pem([&](BIO* b) { return PEM_write_bio_X509(b, ca.get()); });
  out.server_chain_pem =
      to_pem([&](BIO* b) { return PEM_write_bio_X509(b, server.get()); }) + out.ca_pem;
  out.server_key_pem = to_pem([&](BIO* b) {
    return PEM_write_bio_PrivateKey(b, server_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });

  return out;
}

TestCertificates make_in_temporary_folder() {
  TestCertificates out = make_all();
  std::string folder = (std::filesystem::temp_directory_path() / "zarn-test-ca-XXXXXX").string();
  check(::mkdtemp(folder.data()) != nullptr, "mkdtemp");
  out.ca_file = std::filesystem::path(folder) / "ca.pem";
  std::ofstream(out.ca_file, std::ios::binary) << out.ca_pem;
  return out;
}

// The folder that keeps the certificates from one run to the next; empty: none.
struct KeptFolder {
  std::filesystem::path folder;
};

constexpr const char* CA_NAME = "ca.pem";
constexpr const char* CHAIN_NAME = "server.pem";
constexpr const char* KEY_NAME = "server.key";

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// True when the chain's first certificate is still valid a day from now.
bool valid_for_a_day(const std::string& chain_pem) {
  std::unique_ptr<BIO, BioFree> bio(
      BIO_new_mem_buf(chain_pem.data(), static_cast<int>(chain_pem.size())));
  Cert leaf(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!leaf) return false;
  std::time_t tomorrow = std::time(nullptr) + 24 * 60 * 60;
  return X509_cmp_time(X509_get0_notAfter(leaf.get()), &tomorrow) > 0;
}

void write_text(const std::filesystem::path& file, const std::string& text, mode_t mode) {
  auto temp = file;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    check(static_cast<bool>(out << text), "writing a certificate file");
  }
  check(::chmod(temp.c_str(), mode) == 0, "chmod");
  std::filesystem::rename(temp, file);
}

// Reuses the certificates kept in `folder` while they last; makes and keeps new ones otherwise.
TestCertificates load_or_make_in(const std::filesystem::path& folder) {
  TestCertificates kept{read_text(folder / CA_NAME), read_text(folder / CHAIN_NAME),
                        read_text(folder / KEY_NAME), folder / CA_NAME};
  if (!kept.ca_pem.empty() && !kept.server_key_pem.empty() &&
      valid_for_a_day(kept.server_chain_pem))
    return kept;
  TestCertificates made = make_all();
  std::filesystem::create_directories(folder);
  write_text(folder / KEY_NAME, made.server_key_pem, S_IRUSR | S_IWUSR);
  write_text(folder / CHAIN_NAME, made.server_chain_pem, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
  write_text(folder / CA_NAME, made.ca_pem, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
  made.ca_file = folder / CA_NAME;
  return made;
}

struct Holder {
  std::filesystem::path kept_in = ProcessWide<KeptFolder>::instance().lock()->folder;
  TestCertificates certificates =
      kept_in.empty() ? make_in_temporary_folder() : load_or_make_in(kept_in);
  ~Holder() {
    if (!kept_in.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(certificates.ca_file.parent_path(), ec);
  }
};

}  // namespace

void keep_certificates_in(const std::filesystem::path& folder) {
  ProcessWide<KeptFolder>::instance().lock()->folder = folder;
}

const TestCertificates& test_certificates() {
  static Holder holder;
  return holder.certificates;
}

}  // namespace zarn::test

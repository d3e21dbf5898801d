#include "support/web_standin/test_ca.hpp"

#include <fstream>
#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace zarn::test {
namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test CA: ") + what);
}

PkeyPtr make_key() {
  PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  check(key != nullptr, "key generation failed");
  return key;
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "bad extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509Ptr make_cert(EVP_PKEY* key, const char* common_name, long serial) {
  X509Ptr cert(X509_new());
  check(cert != nullptr, "X509_new failed");
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  return cert;
}

std::string pem_of(auto write) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  check(bio != nullptr && write(bio.get()) == 1, "PEM write failed");
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

TestCa::TestCa() : ca_key_(make_key()), server_key_(make_key()) {
  ca_cert_ = make_cert(ca_key_.get(), "Zarn Test CA", 1);
  X509_set_issuer_name(ca_cert_.get(), X509_get_subject_name(ca_cert_.get()));
  add_extension(ca_cert_.get(), ca_cert_.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(ca_cert_.get(), ca_cert_.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  add_extension(ca_cert_.get(), ca_cert_.get(), NID_subject_key_identifier, "hash");
  check(X509_sign(ca_cert_.get(), ca_key_.get(), EVP_sha256()) > 0, "CA signing failed");

  server_cert_ = make_cert(server_key_.get(), "localhost", 2);
  X509_set_issuer_name(server_cert_.get(), X509_get_subject_name(ca_cert_.get()));
  add_extension(server_cert_.get(), ca_cert_.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_extension(server_cert_.get(), ca_cert_.get(), NID_key_usage,
                "critical,digitalSignature,keyEncipherment");
  add_extension(server_cert_.get(), ca_cert_.get(), NID_ext_key_usage, "serverAuth");
  add_extension(server_cert_.get(), ca_cert_.get(), NID_subject_alt_name,
                "DNS:localhost,IP:127.0.0.1,IP:::1");
  add_extension(server_cert_.get(), ca_cert_.get(), NID_authority_key_identifier, "keyid");
  check(X509_sign(server_cert_.get(), ca_key_.get(), EVP_sha256()) > 0, "server signing failed");
}

std::string TestCa::ca_pem() const {
  return pem_of([&](BIO* b) { return PEM_write_bio_X509(b, ca_cert_.get()); });
}

std::string TestCa::server_cert_pem() const {
  return pem_of([&](BIO* b) { return PEM_write_bio_X509(b, server_cert_.get()); });
}

std::string TestCa::server_key_pem() const {
  return pem_of([&](BIO* b) {
    return PEM_write_bio_PrivateKey(b, server_key_.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
}

void TestCa::write_ca_pem(const std::filesystem::path& file) const {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << ca_pem();
  if (!out) throw std::runtime_error("test CA: cannot write " + file.string());
}

}  // namespace zarn::test

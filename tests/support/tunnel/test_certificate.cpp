#include "tunnel/test_certificate.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <ctime>
#include <stdexcept>

namespace zarn::test {
namespace {

std::string pem_of(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(size));
}

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

}  // namespace

TestCertificate make_test_certificate(const CertificateOptions& options) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  check(key != nullptr, "key");
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  check(ASN1_TIME_set(X509_getm_notBefore(cert), static_cast<time_t>(options.not_before)) != nullptr,
        "not before");
  check(ASN1_TIME_set(X509_getm_notAfter(cert), static_cast<time_t>(options.not_after)) != nullptr,
        "not after");
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(options.common_name.c_str()), -1,
                             -1, 0);
  X509_set_issuer_name(cert, name);
  X509_set_pubkey(cert, key);
  check(X509_sign(cert, key, EVP_sha256()) > 0, "sign");

  TestCertificate made;
  unsigned char* der = nullptr;
  const int der_size = i2d_X509(cert, &der);
  made.der.assign(der, der + der_size);
  OPENSSL_free(der);
  unsigned char* spki = nullptr;
  const int spki_size = i2d_PUBKEY(key, &spki);
  SHA256(spki, static_cast<std::size_t>(spki_size), made.spki_pin.data());
  OPENSSL_free(spki);

  BIO* cert_bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(cert_bio, cert);
  made.certificate_pem = pem_of(cert_bio);
  BIO_free(cert_bio);
  BIO* key_bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(key_bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  made.key_pem = pem_of(key_bio);
  BIO_free(key_bio);
  X509_free(cert);
  EVP_PKEY_free(key);
  return made;
}

TestCertificate make_current_certificate() {
  const std::int64_t now = std::time(nullptr);
  return make_test_certificate({now - 3600, now + 86400});
}

}  // namespace zarn::test

#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace zarn::test {

struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// A certificate authority made fresh for one test run, with one server certificate for
// localhost, 127.0.0.1 and ::1. Nothing of it is ever written into the repository.
class TestCa {
 public:
  TestCa();

  X509* server_cert() const { return server_cert_.get(); }
  EVP_PKEY* server_key() const { return server_key_.get(); }

  std::string ca_pem() const;
  std::string server_cert_pem() const;
  std::string server_key_pem() const;
  void write_ca_pem(const std::filesystem::path& file) const;

 private:
  PkeyPtr ca_key_;
  X509Ptr ca_cert_;
  PkeyPtr server_key_;
  X509Ptr server_cert_;
};

}  // namespace zarn::test

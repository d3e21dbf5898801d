#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zarn::test {

// A self-signed certificate made at test time, with its key, as the gateway would hold them.
struct TestCertificate {
  std::vector<std::uint8_t> der;
  std::string certificate_pem;
  std::string key_pem;
  std::array<std::uint8_t, 32> spki_pin{};  // SHA-256 of the SubjectPublicKeyInfo
};

struct CertificateOptions {
  std::int64_t not_before = 0;  // Unix seconds
  std::int64_t not_after = 0;
  std::string common_name = "gateway.test";
};

TestCertificate make_test_certificate(const CertificateOptions& options);
// Valid from an hour ago for a day.
TestCertificate make_current_certificate();

}  // namespace zarn::test

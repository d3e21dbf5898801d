#pragma once

#include <filesystem>
#include <string>

namespace zarn::test {

// A certificate authority made at test time, and a server certificate it signed for
// localhost, 127.0.0.1 and ::1. Made once per process unless kept in a folder; nothing of it is
// ever checked in.
struct TestCertificates {
  std::string ca_pem;
  std::string server_chain_pem;
  std::string server_key_pem;
  std::filesystem::path ca_file;  // the CA's certificate as a PEM file, removed at exit
};

const TestCertificates& test_certificates();

// Keeps the certificates in `folder` (ca.pem, server.pem, server.key) and reuses them in later
// processes while they are valid, so a deployment that runs again is trusted by the same CA
// file. Called before the first use of test_certificates().
void keep_certificates_in(const std::filesystem::path& folder);

}  // namespace zarn::test

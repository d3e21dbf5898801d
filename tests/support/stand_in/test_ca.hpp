#pragma once

#include <filesystem>
#include <string>

namespace zarn::test {

// A certificate authority made at test time, and a server certificate it signed for
// localhost, 127.0.0.1 and ::1. Made once per process; nothing of it is ever checked in.
struct TestCertificates {
  std::string ca_pem;
  std::string server_chain_pem;
  std::string server_key_pem;
  std::filesystem::path ca_file;  // the CA's certificate as a PEM file, removed at exit
};

const TestCertificates& test_certificates();

}  // namespace zarn::test

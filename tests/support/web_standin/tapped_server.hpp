#pragma once

#include <httplib.h>
#include <openssl/ssl.h>

#include <string>

#include "stand_in/test_ca.hpp"

namespace zarn::test {

// An HTTPS server that does the TLS itself and keeps every byte a connection sent, so the
// stand-in can record requests exactly as they came (the library drops empty header values
// and decodes percent signs in the others). One request per connection.
class TappedServer : public httplib::Server {
 public:
  explicit TappedServer(const TestCertificates& certificates);
  ~TappedServer() override;

  bool is_valid() const override { return ctx_ != nullptr; }

  // What the connection being answered on this thread has sent so far, or null outside a
  // handler. Also the connection's TLS session, for hanging up under a request.
  static const std::string* current_raw_request();
  static SSL* current_ssl();

 private:
  bool process_and_close_socket(socket_t sock) override;

  SSL_CTX* ctx_ = nullptr;
};

}  // namespace zarn::test

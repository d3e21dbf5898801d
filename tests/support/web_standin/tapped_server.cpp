#include "support/web_standin/tapped_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace zarn::test {
namespace {

constexpr int IO_TIMEOUT_MS = 10000;

thread_local const std::string* t_raw = nullptr;
thread_local SSL* t_ssl = nullptr;

bool wait_for(int sock, short events) {
  pollfd p{sock, events, 0};
  return ::poll(&p, 1, IO_TIMEOUT_MS) > 0;
}

void address_of(const sockaddr_storage& addr, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(addr);
    ::inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof(text));
    port = ntohs(a.sin6_port);
  } else {
    const auto& a = reinterpret_cast<const sockaddr_in&>(addr);
    ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof(text));
    port = ntohs(a.sin_port);
  }
  ip = text;
}

class TapStream final : public httplib::Stream {
 public:
  TapStream(SSL* ssl, int sock, std::string& raw) : ssl_(ssl), sock_(sock), raw_(raw) {}

  bool is_readable() const override { return SSL_pending(ssl_) > 0 || wait_for(sock_, POLLIN); }
  bool is_writable() const override { return wait_for(sock_, POLLOUT); }

  ssize_t read(char* ptr, size_t size) override {
    if (!is_readable()) return -1;
    int n = SSL_read(ssl_, ptr, static_cast<int>(size));
    if (n <= 0) return -1;
    raw_.append(ptr, static_cast<std::size_t>(n));
    return n;
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    int n = SSL_write(ssl_, ptr, static_cast<int>(size));
    return n > 0 ? n : -1;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof(addr);
    ::getpeername(sock_, reinterpret_cast<sockaddr*>(&addr), &len);
    address_of(addr, ip, port);
  }

  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof(addr);
    ::getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len);
    address_of(addr, ip, port);
  }

  socket_t socket() const override { return sock_; }

 private:
  SSL* ssl_;
  int sock_;
  std::string& raw_;
};

using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

BioPtr pem_bio(const std::string& pem) {
  return BioPtr(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
}

// The first certificate is the server's own, the others complete its chain.
bool use_pem_chain(SSL_CTX* ctx, const std::string& pem) {
  BioPtr bio = pem_bio(pem);
  X509* leaf = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
  if (leaf == nullptr) return false;
  bool ok = SSL_CTX_use_certificate(ctx, leaf) == 1;
  X509_free(leaf);
  while (X509* extra = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    if (SSL_CTX_add0_chain_cert(ctx, extra) != 1) X509_free(extra);
  }
  ERR_clear_error();  // the end of the PEM text is reported as an error
  return ok;
}

bool use_pem_key(SSL_CTX* ctx, const std::string& pem) {
  BioPtr bio = pem_bio(pem);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
  if (key == nullptr) return false;
  bool ok = SSL_CTX_use_PrivateKey(ctx, key) == 1;
  EVP_PKEY_free(key);
  return ok;
}

}  // namespace

TappedServer::TappedServer(const TestCertificates& certificates) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr) return;
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  if (use_pem_chain(ctx, certificates.server_chain_pem) &&
      use_pem_key(ctx, certificates.server_key_pem)) {
    ctx_ = ctx;
  } else {
    SSL_CTX_free(ctx);
  }
}

TappedServer::~TappedServer() {
  if (ctx_ != nullptr) SSL_CTX_free(ctx_);
}

const std::string* TappedServer::current_raw_request() { return t_raw; }
SSL* TappedServer::current_ssl() { return t_ssl; }

bool TappedServer::process_and_close_socket(socket_t sock) {
  // A peer that goes quiet mid-handshake must not hold the server's stop up for ever.
  timeval limit{IO_TIMEOUT_MS / 1000, 0};
  ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
  bool ok = false;
  SSL* ssl = SSL_new(ctx_);
  if (ssl != nullptr && SSL_set_fd(ssl, sock) == 1 && wait_for(sock, POLLIN) &&
      SSL_accept(ssl) == 1) {
    std::string raw;
    TapStream stream(ssl, sock, raw);
    t_raw = &raw;
    t_ssl = ssl;
    bool closed = false;
    ok = process_request(stream, /*close_connection=*/true, closed,
                         [ssl](httplib::Request& req) { req.ssl = ssl; });
    t_raw = nullptr;
    t_ssl = nullptr;
    SSL_shutdown(ssl);
  }
  if (ssl != nullptr) SSL_free(ssl);
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

}  // namespace zarn::test

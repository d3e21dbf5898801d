#include "platform/quic/quic.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "tunnel/open_files.hpp"
#include "tunnel/test_certificate.hpp"

namespace zarn::platform::quic {
namespace {

using namespace std::chrono_literals;

Deadline in(std::chrono::milliseconds ms) { return std::chrono::steady_clock::now() + ms; }

class QuicAdapter : public ::testing::Test {
 protected:
  void SetUp() override {
    cert_ = test::make_current_certificate();
    ServerOptions options;
    options.address = {127, 0, 0, 1};
    options.alpn = "zarn-test/1";
    options.settings.peer_bidi_streams = 100;
    options.certificate_pem = cert_.certificate_pem;
    options.key_pem = cert_.key_pem;
    auto server = Server::listen(options);
    ASSERT_TRUE(server);
    server_ = std::move(*server);
  }

  static std::expected<void, std::string> accept_any(std::span<const std::uint8_t>) { return {}; }

  ClientOptions client(CertificateCheck check = accept_any) {
    ClientOptions options;
    options.remote = {127, 0, 0, 1};
    options.port = server_->port();
    options.alpn = "zarn-test/1";
    options.check_certificate = std::move(check);
    return options;
  }

  test::TestCertificate cert_;
  std::unique_ptr<Server> server_;
};

std::vector<std::uint8_t> pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

TEST_F(QuicAdapter, CarriesBytesBothWaysAndEndsStreamsInOrder) {
  std::vector<std::uint8_t> seen;
  auto connection = Connection::connect(client([&](auto der) {
    seen.assign(der.begin(), der.end());
    return std::expected<void, std::string>{};
  }));
  ASSERT_TRUE(connection);
  ASSERT_EQ((*connection)->wait_handshake(in(5000ms)), HandshakeResult::Done);
  EXPECT_EQ(seen, cert_.der);
  auto peer = server_->accept(in(5000ms));
  ASSERT_TRUE(peer);

  auto stream = (*connection)->open_stream(in(5000ms));
  ASSERT_TRUE(stream);
  const auto upload = pattern(6 * 1024 * 1024);  // more than every window
  std::thread writer([&] {
    EXPECT_EQ(stream->write_all(upload, in(20000ms)), IoOutcome::Complete);
    EXPECT_TRUE(stream->finish());
  });
  auto accepted = peer->accept_stream(in(5000ms));
  ASSERT_TRUE(accepted);
  std::vector<std::uint8_t> received;
  std::array<std::uint8_t, 8192> buffer{};
  for (;;) {
    auto n = accepted->read_some(buffer);
    ASSERT_TRUE(n);
    if (*n == 0) break;
    received.insert(received.end(), buffer.begin(), buffer.begin() + *n);
  }
  writer.join();
  EXPECT_EQ(received, upload);

  const auto reply = pattern(1000);
  ASSERT_EQ(accepted->write_all(reply, in(5000ms)), IoOutcome::Complete);
  ASSERT_TRUE(accepted->finish());
  std::vector<std::uint8_t> back(1000);
  EXPECT_EQ(stream->read_exact(back, in(5000ms)), IoOutcome::Complete);
  EXPECT_EQ(back, reply);
  std::array<std::uint8_t, 1> more{};
  EXPECT_EQ(stream->read_exact(more, in(5000ms)), IoOutcome::Ended);
}

// Writes and reads of uneven sizes in both directions at once, each more than the connection
// window: pieces join partly sent chunks, reads wrap the receive queue, acknowledgements and
// credit ride in batches beside data.
void send_in_pieces(Stream& stream, const std::vector<std::uint8_t>& bytes) {
  static constexpr std::array<std::size_t, 6> SIZES{1, 8191, 65537, 1452, 300, 131072};
  std::span<const std::uint8_t> rest(bytes);
  for (std::size_t i = 0; !rest.empty(); ++i) {
    const std::size_t n = std::min(SIZES[i % SIZES.size()], rest.size());
    ASSERT_EQ(stream.write_all(rest.first(n), in(30000ms)), IoOutcome::Complete);
    rest = rest.subspan(n);
  }
  EXPECT_TRUE(stream.finish());
}

std::vector<std::uint8_t> receive_in_pieces(Stream& stream, std::size_t expected) {
  static constexpr std::array<std::size_t, 5> SIZES{1, 4095, 65536, 999, 8192};
  std::vector<std::uint8_t> out(expected);
  std::span<std::uint8_t> rest(out);
  for (std::size_t i = 0; !rest.empty(); ++i) {
    const std::size_t n = std::min(SIZES[i % SIZES.size()], rest.size());
    if (stream.read_exact(rest.first(n), in(30000ms)) != IoOutcome::Complete) return {};
    rest = rest.subspan(n);
  }
  std::array<std::uint8_t, 1> more{};
  if (stream.read_exact(more, in(5000ms)) != IoOutcome::Ended) return {};
  return out;
}

TEST_F(QuicAdapter, UnevenPiecesBothWaysAtOnceArriveIntact) {
  auto connection = Connection::connect(client());
  ASSERT_TRUE(connection);
  ASSERT_EQ((*connection)->wait_handshake(in(5000ms)), HandshakeResult::Done);
  auto peer = server_->accept(in(5000ms));
  ASSERT_TRUE(peer);
  auto stream = (*connection)->open_stream(in(5000ms));
  ASSERT_TRUE(stream);
  const auto upload = pattern(5 * 1024 * 1024 + 17);
  auto download = pattern(5 * 1024 * 1024 + 3);
  std::reverse(download.begin(), download.end());

  std::thread up([&] { send_in_pieces(*stream, upload); });
  auto accepted = peer->accept_stream(in(5000ms));
  ASSERT_TRUE(accepted);
  std::thread down([&] { send_in_pieces(*accepted, download); });
  std::vector<std::uint8_t> downloaded;
  std::thread reader([&] { downloaded = receive_in_pieces(*stream, download.size()); });
  const auto uploaded = receive_in_pieces(*accepted, upload.size());
  up.join();
  down.join();
  reader.join();
  EXPECT_TRUE(uploaded == upload);
  EXPECT_TRUE(downloaded == download);
}

TEST_F(QuicAdapter, ACertificateRefusalFailsTheHandshakeWithItsText) {
  auto connection = Connection::connect(client([](auto) {
    return std::expected<void, std::string>(std::unexpected("gateway SPKI pin mismatch"));
  }));
  ASSERT_TRUE(connection);
  EXPECT_EQ((*connection)->wait_handshake(in(5000ms)), HandshakeResult::Failed);
  EXPECT_NE((*connection)->failure_text().find("gateway SPKI pin mismatch"), std::string::npos)
      << (*connection)->failure_text();
}

TEST_F(QuicAdapter, AClientWithoutACertificateCheckRefusesEveryServer) {
  auto connection = Connection::connect(client(nullptr));
  ASSERT_TRUE(connection);
  EXPECT_EQ((*connection)->wait_handshake(in(5000ms)), HandshakeResult::Failed);
  EXPECT_NE((*connection)->failure_text().find("no server certificate check"), std::string::npos)
      << (*connection)->failure_text();
  EXPECT_TRUE((*connection)->closed());
}

TEST_F(QuicAdapter, ApplicationCloseReachesThePeerAndWakesReaders) {
  auto connection = Connection::connect(client());
  ASSERT_TRUE(connection);
  ASSERT_EQ((*connection)->wait_handshake(in(5000ms)), HandshakeResult::Done);
  auto peer = server_->accept(in(5000ms));
  ASSERT_TRUE(peer);
  auto stream = (*connection)->open_stream(in(5000ms));
  ASSERT_TRUE(stream);
  std::thread closer([&] {
    std::this_thread::sleep_for(100ms);
    peer->close(257, "tunnel stopped");
  });
  std::array<std::uint8_t, 4> buffer{};
  EXPECT_EQ(stream->read_exact(buffer, in(5000ms)), IoOutcome::Ended);
  closer.join();
  ASSERT_TRUE((*connection)->wait_closed(in(5000ms)));
  auto reason = (*connection)->peer_close();
  ASSERT_TRUE(reason);
  EXPECT_TRUE(reason->application);
  EXPECT_EQ(reason->code, 257u);
  EXPECT_EQ(reason->reason, "tunnel stopped");
}

TEST_F(QuicAdapter, DroppedConnectionsLeaveNoDescriptorOrThread) {
  const std::size_t fds = test::open_descriptor_count();
  const std::size_t threads = test::thread_count();
  for (int i = 0; i < 5; ++i) {
    auto connection = Connection::connect(client());
    ASSERT_TRUE(connection);
    ASSERT_EQ((*connection)->wait_handshake(in(5000ms)), HandshakeResult::Done);
    auto stream = (*connection)->open_stream(in(5000ms));
    ASSERT_TRUE(stream);
    (*connection)->close(257, "launcher shutdown");
  }
  EXPECT_EQ(test::open_descriptor_count(), fds);
  EXPECT_EQ(test::thread_count(), threads);
}

// GnuTLS reads the system's priority file once, when it loads; a copy of this test program
// started with a file that disables TLS 1.3 sees the TLS set-up refused.
constexpr const char* NO_TLS13_CHILD = "ZARN_TEST_NO_TLS13_CHILD";

int run_self_without_tls13(const std::string& filter) {
  const std::string config = ::testing::TempDir() + "zarn_no_tls13.cfg";
  std::ofstream(config) << "[overrides]\ndisabled-version = tls1.3\n";
  const std::string priority = "GNUTLS_SYSTEM_PRIORITY_FILE=" + config;
  const std::string marker = std::string(NO_TLS13_CHILD) + "=1";
  const std::string filter_arg = "--gtest_filter=" + filter;
  char* argv[] = {const_cast<char*>("/proc/self/exe"), const_cast<char*>(filter_arg.c_str()),
                  nullptr};
  char* envp[] = {const_cast<char*>(priority.c_str()), const_cast<char*>(marker.c_str()), nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(QuicSetupOrder, TheTlsSetUpIsCheckedBeforeTheIdleTimeout) {
  const auto too_long = std::chrono::milliseconds(std::int64_t{1} << 62);
  const struct {
    std::chrono::milliseconds idle;
    bool without_tls13;
    SetupFailure expected;
  } cases[] = {
      {too_long, true, SetupFailure::TlsVersion},
      {std::chrono::milliseconds(45000), true, SetupFailure::TlsVersion},
      {too_long, false, SetupFailure::IdleTimeout},
  };
  const bool child = std::getenv(NO_TLS13_CHILD) != nullptr;
  if (!child) {
    EXPECT_EQ(run_self_without_tls13("QuicSetupOrder.*"), 0);
  }
  for (const auto& c : cases) {
    if (c.without_tls13 != child) continue;
    ClientOptions options;
    options.remote = {127, 0, 0, 1};
    options.alpn = "zarn-test/1";
    options.settings.idle_timeout = c.idle;
    options.check_certificate = [](auto) { return std::expected<void, std::string>{}; };
    auto connection = Connection::connect(options);
    ASSERT_FALSE(connection) << c.idle.count();
    EXPECT_EQ(connection.error(), c.expected) << c.idle.count() << " without TLS 1.3: " << child;
  }
}

}  // namespace
}  // namespace zarn::platform::quic

#include "platform/http/http.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <stdexcept>
#include <thread>

#include "common/clock.hpp"
#include "platform/http/http_head.hpp"
#include "stand_in/http_server.hpp"
#include "support/temp_dir.hpp"

namespace zarn::http {
namespace {

using namespace std::chrono_literals;
using test::HttpServer;
using test::ServerRequest;
using test::ServerResponse;

// A client that trusts the test server's authority unless the options name another.
Client make_client(ClientOptions options = {}) {
  if (!options.trusted_ca_file) options.trusted_ca_file = HttpServer::ca_file();
  auto c = Client::create(std::move(options));
  EXPECT_TRUE(c) << c.error();
  return std::move(*c);
}

// Waits in real time (bounded) until the server has seen `count` requests.
bool wait_for_requests(const HttpServer& server, std::size_t count) {
  for (int i = 0; i < 1000 && server.total_requests() < count; ++i)
    std::this_thread::sleep_for(10ms);
  return server.total_requests() >= count;
}

class HttpClient : public ::testing::Test {
 protected:
  void TearDown() override { set_clock_for_tests(nullptr); }
  // A server silent before its reply head, and one silent after 100 bytes of a 1000-byte body.
  void route_stalls() {
    server.route("GET", "/before-head", [](const ServerRequest&) {
      ServerResponse r;
      r.delivery.stall_before_head = true;
      return r;
    });
    server.route("GET", "/mid-body", [](const ServerRequest&) {
      ServerResponse r;
      r.body = std::string(1000, 'b');
      r.delivery.stall_after = 100;
      return r;
    });
  }
  HttpServer server;
};

TEST(HttpStatus, StandardReasonPhrases) {
  const std::pair<int, std::string> cases[] = {
      {200, "200 OK"},
      {206, "206 Partial Content"},
      {404, "404 Not Found"},
      {416, "416 Range Not Satisfiable"},
      {503, "503 Service Unavailable"},
      {299, "299 <unknown status code>"},
      {599, "599 <unknown status code>"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(status_text(code), text);
  EXPECT_TRUE(is_success(200));
  EXPECT_TRUE(is_success(299));
  EXPECT_FALSE(is_success(199));
  EXPECT_FALSE(is_success(300));
}

TEST(HttpAddress, SegmentsArePercentEncodedAndDecodeBack) {
  const std::pair<std::string, std::string> cases[] = {
      {"Data.wz", "Data.wz"}, {"a b", "a%20b"}, {"x#y?z", "x%23y%3Fz"}, {"100%", "100%25"},
      {"-._~", "-._~"},       {"a/b", "a%2Fb"}, {"\xC3\xA9", "%C3%A9"},
  };
  for (const auto& [raw, encoded] : cases) {
    EXPECT_EQ(encode_path_segment(raw), encoded);
    EXPECT_EQ(decode_percent(encoded), raw);
  }
  EXPECT_EQ(decode_percent("%zz%4"), "%zz%4");
}

TEST(HttpContentRange, OneSatisfiedRangeIsRead) {
  struct Case {
    std::string_view value;
    std::optional<ContentRange> range;
  };
  const Case cases[] = {
      {"bytes 40000-99999/100000", ContentRange{40000, 99999, 100000}},
      {"bytes 0-0/1", ContentRange{0, 0, 1}},
      {"bytes 5-9/*", ContentRange{5, 9, std::nullopt}},
      {"Bytes 5-9/10", ContentRange{5, 9, 10}},
      {"bytes 18446744073709551614-18446744073709551614/18446744073709551615",
       ContentRange{18446744073709551614u, 18446744073709551614u, 18446744073709551615u}},
      {"bytes */100000", std::nullopt},
      {"bytes 9-5/10", std::nullopt},
      {"bytes 5-9/9", std::nullopt},
      {"bytes 5-/10", std::nullopt},
      {"bytes -9/10", std::nullopt},
      {"bytes 5-9", std::nullopt},
      {"bytes +5-9/10", std::nullopt},
      {"bytes 5-9/10x", std::nullopt},
      {"items 5-9/10", std::nullopt},
      {"bytes 18446744073709551616-18446744073709551617/*", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = parse_content_range(c.value);
    ASSERT_EQ(got.has_value(), c.range.has_value()) << c.value;
    if (!got) continue;
    EXPECT_EQ(got->first, c.range->first) << c.value;
    EXPECT_EQ(got->last, c.range->last) << c.value;
    EXPECT_EQ(got->total, c.range->total) << c.value;
  }
}

TEST_F(HttpClient, ReasonPhraseIsTheStatusLinesOwnAndHeadersArrive) {
  server.route("GET", "/teapot", [](const ServerRequest&) {
    ServerResponse r = ServerResponse::text(418, "short");
    r.reason = "Short And Stout";
    r.headers.push_back({"X-Kind", "kettle"});
    return r;
  });
  auto response = make_client().send(Request::get(server.url() + "/teapot"));
  ASSERT_TRUE(response) << response.error().text;
  EXPECT_EQ(response->head.status, 418);
  EXPECT_EQ(response->head.reason, "Short And Stout");
  EXPECT_EQ(response->head.header("x-kind"), "kettle");
  EXPECT_EQ(response->body, "short");
}

// A folded header line joins its value with one blank, and a fold with nothing on it adds
// nothing, so a value read off the wire is trimmed whatever its folds.
TEST_F(HttpClient, FoldedHeaderLinesJoinWithOneBlank) {
  server.route("GET", "/folded", [](const ServerRequest&) {
    ServerResponse r = ServerResponse::text(200, "");
    r.headers.push_back({"X-Folded", "one\r\n   two"});
    r.headers.push_back({"X-Empty-Fold", "one\r\n \r\n\t"});
    r.headers.push_back({"X-Empty-Value", "\r\n\ttwo"});
    r.headers.push_back({"Content-Range", "bytes 0-0/1\r\n "});
    return r;
  });
  auto response = make_client().send(Request::get(server.url() + "/folded"));
  ASSERT_TRUE(response) << response.error().text;
  EXPECT_EQ(response->head.header("X-Folded"), "one two");
  EXPECT_EQ(response->head.header("X-Empty-Fold"), "one");
  EXPECT_EQ(response->head.header("X-Empty-Value"), "two");
  EXPECT_EQ(response->head.header("Content-Range"), "bytes 0-0/1");
}

// What the library hands over line by line, read into the head kept: a CR, LF or NUL inside a
// field reads as a blank, so no kept text can end a line where it is written or shown.
TEST(HttpHead, LinesAreReadIntoTrimmedFieldsWithoutLineBreaks) {
  const struct {
    std::string_view line;
    std::string_view reason;
    std::string_view value;  // of the header X-A
  } cases[] = {
      {"HTTP/1.1 200 \r00OK\r\n", "00OK", ""},
      {"HTTP/1.1 404 Not\rFound \t\r\n", "Not Found", ""},
      {std::string_view("HTTP/2 500 \0\r\n", 15), "", ""},
      {"X-A: one\rtwo\r\n", "", "one two"},
      {std::string_view("X-A:\0one\0\n", 11), "", "one"},
      {"X-A: \r \r\n", "", ""},
      {" \rX-A\t: one\r\n", "", "one"},
  };
  for (const auto& c : cases) {
    ResponseHead block;
    EXPECT_EQ(read_head_line(block, c.line), HeadLine::Read) << c.line;
    EXPECT_EQ(block.reason, c.reason) << c.line;
    EXPECT_EQ(block.header("X-A").value_or(""), c.value) << c.line;
  }
  ResponseHead block;
  EXPECT_EQ(read_head_line(block, "\r\n"), HeadLine::EndOfBlock);
}

TEST_F(HttpClient, HeaderValuesWithLineBreaksAreRefusedBeforeSendingAndEmptyOnesAreSent) {
  server.route("*", "/", [](const ServerRequest&) { return ServerResponse::text(200, "ok"); });
  auto client = make_client();
  struct Case {
    Header header;
    bool sent;
  };
  const Case cases[] = {
      {{"x-auth-token", ""}, true},
      {{"x-auth-token", "abc"}, true},
      {{"x-auth-token", "abc\ndef"}, false},
      {{"x-auth-token", "abc\rdef"}, false},
      {{"x-auth-token", std::string("a\0b", 3)}, false},
      {{"bad name", "v"}, false},
      {{"", "v"}, false},
  };
  std::size_t expected_requests = 0;
  for (const auto& c : cases) {
    auto response =
        client.send(Request::get(server.url() + "/h").header(c.header.name, c.header.value));
    EXPECT_EQ(response.has_value(), c.sent) << c.header.name << "=" << c.header.value;
    if (!c.sent) {
      EXPECT_EQ(response.error().stage, FailureStage::Request);
      continue;
    }
    ++expected_requests;
    auto seen = server.received().back();
    EXPECT_EQ(seen.header(c.header.name), c.header.value);
  }
  EXPECT_EQ(server.total_requests(), expected_requests);
}

TEST_F(HttpClient, JsonAndMultipartBodies) {
  server.route("POST", "/", [](const ServerRequest&) { return ServerResponse::text(200, "ok"); });
  test::TempDir dir;
  dir.write("report.zip", "zip-bytes");
  auto client = make_client();
  ASSERT_TRUE(client.send(Request::post(server.url() + "/json").json_body(R"({"a":1})")));
  std::vector<FormPart> parts = {
      {"user_id", std::string("42"), std::nullopt, std::nullopt},
      {"report", dir / "report.zip", "report.zip", "application/zip"},
  };
  ASSERT_TRUE(client.send(Request::post(server.url() + "/form").form(parts)));
  auto log = server.received();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].header("Content-Type"), "application/json");
  EXPECT_EQ(log[0].body, R"({"a":1})");
  EXPECT_TRUE(log[1].header("Content-Type")->starts_with("multipart/form-data; boundary="));
  for (std::string fragment :
       {"name=\"user_id\"", "42", "filename=\"report.zip\"", "application/zip", "zip-bytes"})
    EXPECT_NE(log[1].body.find(fragment), std::string::npos) << fragment;

  std::vector<FormPart> missing = {{"report", dir / "nope.zip", "nope.zip", std::nullopt}};
  auto refused = client.send(Request::post(server.url() + "/form").form(missing));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().stage, FailureStage::Request);
}

TEST_F(HttpClient, LargeBodyStreamsInPiecesWithoutLoss) {
  std::string big(5 * 1024 * 1024 + 123, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 % 251);
  server.route("GET", "/big", [&](const ServerRequest&) { return ServerResponse::text(200, big); });
  auto exchange = make_client().start(Request::get(server.url() + "/big"));
  ASSERT_TRUE(exchange) << exchange.error().text;
  std::string got;
  int pieces = 0;
  auto finished = exchange->stream([&](std::string_view chunk) {
    ++pieces;
    got.append(chunk);
    std::this_thread::sleep_for(1ms);  // a slow consumer holds the transfer back, loses nothing
    return Flow::Continue;
  });
  ASSERT_TRUE(finished) << finished.error();
  EXPECT_TRUE(*finished);
  EXPECT_GT(pieces, 1);
  EXPECT_TRUE(got == big);
}

TEST_F(HttpClient, ConsumerCanStopEarlyAndTheClientGoesOn) {
  server.route("GET", "/big", [](const ServerRequest&) {
    return ServerResponse::text(200, std::string(4 * 1024 * 1024, 'x'));
  });
  auto client = make_client();
  auto exchange = client.start(Request::get(server.url() + "/big"));
  ASSERT_TRUE(exchange);
  auto finished = exchange->stream([](std::string_view) { return Flow::Stop; });
  ASSERT_TRUE(finished);
  EXPECT_FALSE(*finished);
  EXPECT_TRUE(client.send(Request::head(server.url() + "/big")));
}

TEST_F(HttpClient, AnObserverSeesEachBodyByteOnceAndInOrder) {
  std::string big(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
  server.route("GET", "/big", [&](const ServerRequest&) { return ServerResponse::text(200, big); });
  server.route("GET", "/missing",
               [](const ServerRequest&) { return ServerResponse::text(404, "no such object"); });
  auto client = make_client();

  // Set after a first piece was read, it sees everything after that piece, held bytes
  // included. Pieces held back while the reader is slow come again later and are seen once.
  auto exchange = client.start(Request::get(server.url() + "/big"));
  ASSERT_TRUE(exchange) << exchange.error().text;
  auto first = exchange->next_chunk();
  ASSERT_TRUE(first && *first);
  std::string unobserved(**first);
  std::string seen;
  exchange->observe_body([&](std::string_view bytes) { seen.append(bytes); });
  std::string got;
  auto finished = exchange->stream([&](std::string_view chunk) {
    got.append(chunk);
    EXPECT_GE(seen.size(), got.size());
    std::this_thread::sleep_for(1ms);
    return Flow::Continue;
  });
  ASSERT_TRUE(finished) << finished.error();
  EXPECT_TRUE(unobserved + got == big);
  EXPECT_TRUE(seen == got);

  // An error's body, whether or not it came with the head.
  auto missing = client.start(Request::get(server.url() + "/missing"));
  ASSERT_TRUE(missing);
  std::string error_body;
  missing->observe_body([&](std::string_view bytes) { error_body.append(bytes); });
  auto rest = missing->read_all();
  ASSERT_TRUE(rest);
  EXPECT_EQ(*rest, "no such object");
  EXPECT_EQ(error_body, "no such object");
}

TEST_F(HttpClient, AnObserversExceptionReachesTheReaderAndTheClientGoesOn) {
  server.route("GET", "/big", [](const ServerRequest&) {
    return ServerResponse::text(200, std::string(2 * 1024 * 1024, 'x'));
  });
  auto client = make_client();
  auto exchange = client.start(Request::get(server.url() + "/big"));
  ASSERT_TRUE(exchange);
  exchange->observe_body([](std::string_view) { throw std::runtime_error("observer broke"); });
  EXPECT_THROW((void)exchange->read_all(), std::runtime_error);
  auto again = client.send(Request::get(server.url() + "/big"));
  ASSERT_TRUE(again) << again.error().text;
  EXPECT_EQ(again->body.size(), 2u * 1024 * 1024);
}

TEST_F(HttpClient, AnErrorAnswerDroppedUnreadKeepsItsConnection) {
  server.route("GET", "/missing",
               [](const ServerRequest&) { return ServerResponse::text(404, "no such object"); });
  server.route("GET", "/small",
               [](const ServerRequest&) { return ServerResponse::text(200, "here"); });
  auto client = make_client();
  for (int i = 0; i < 3; ++i) {
    auto dropped = client.start(Request::get(server.url() + "/missing"));
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->status(), 404);
  }
  auto read = client.send(Request::get(server.url() + "/small"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->body, "here");
  EXPECT_EQ(server.connections_accepted(), 1u);
}

TEST_F(HttpClient, FailureStagesTellNoResponseFromABrokenBody) {
  server.route("GET", "/drop", [](const ServerRequest&) {
    ServerResponse r = ServerResponse::text(500, std::string(1000, 'e'));
    r.delivery.drop_after = 10;
    return r;
  });
  auto client = make_client();
  // The head arrived: a caller that tests the status first sees 500 without reading the body.
  auto exchange = client.start(Request::get(server.url() + "/drop"));
  ASSERT_TRUE(exchange);
  EXPECT_EQ(exchange->status(), 500);
  auto body = exchange->read_all();
  ASSERT_FALSE(body);
  EXPECT_TRUE(body.error().starts_with("the body ended early")) << body.error();

  auto whole = client.send(Request::get(server.url() + "/drop"));
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error().stage, FailureStage::Body);

  std::uint16_t closed_port = 0;
  {
    HttpServer gone;
    closed_port = gone.port();
  }
  auto refused = client.send(Request::get("http://127.0.0.1:" + std::to_string(closed_port) + "/"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().stage, FailureStage::Request);
  EXPECT_TRUE(refused.error().text.starts_with("could not connect")) << refused.error().text;
}

TEST_F(HttpClient, TimeLimitsRunOnTheInjectedClock) {
  auto manual = std::make_shared<ManualClock>();
  set_clock_for_tests(manual);
  route_stalls();
  struct Case {
    std::string path;
    ClientOptions options;
    FailureStage stage;
    std::string text;
  };
  const Case cases[] = {
      {"/before-head",
       {.total_timeout = 8s},
       FailureStage::Request,
       "timed out: the request took longer than 8000 ms"},
      {"/mid-body",
       {.total_timeout = 8s},
       FailureStage::Body,
       "timed out: the request took longer than 8000 ms"},
      {"/mid-body",
       {.stall_timeout = 30s},
       FailureStage::Body,
       "timed out: no data arrived for 30000 ms"},
      {"/before-head",
       {.head_timeout = 30s, .stall_timeout = 300s},
       FailureStage::Request,
       "timed out: no reply head came within 30000 ms of the request"},
      // The head came in time: its limit is over, the body has the stall limit alone.
      {"/mid-body",
       {.head_timeout = 10s, .stall_timeout = 30s},
       FailureStage::Body,
       "timed out: no data arrived for 30000 ms"},
  };
  for (const auto& c : cases) {
    auto before = server.total_requests();
    auto client = make_client(c.options);
    auto result = std::async(std::launch::async,
                             [&] { return client.send(Request::get(server.url() + c.path)); });
    ASSERT_TRUE(wait_for_requests(server, before + 1));
    // Nothing fails before its limit, however long the real wait.
    EXPECT_EQ(result.wait_for(300ms), std::future_status::timeout) << c.path;
    manual->advance(60s);
    auto response = result.get();
    ASSERT_FALSE(response) << c.path;
    EXPECT_EQ(response.error().stage, c.stage) << c.path;
    EXPECT_EQ(response.error().text, c.text) << c.path;
    server.release_stalls();
  }
}

// A shared client's requests are called off one by one: a request's own interruption ends its
// wait for a silent server within a tenth of a second, however long the time limits, and one
// interrupted before it goes out is never sent.
TEST_F(HttpClient, ARequestsOwnInterruptionEndsItsWaitWhateverTheServerDoes) {
  auto manual = std::make_shared<ManualClock>();
  set_clock_for_tests(manual);  // the limits never run out: only the interruption can end a wait
  route_stalls();
  auto client = make_client({.head_timeout = 30s, .stall_timeout = 300s});
  const std::pair<std::string, FailureStage> cases[] = {{"/before-head", FailureStage::Request},
                                                        {"/mid-body", FailureStage::Body}};
  for (const auto& [path, stage] : cases) {
    SCOPED_TRACE(path);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto request = Request::get(server.url() + path);
    request.interrupted = [stop] { return stop->load(); };
    auto before = server.total_requests();
    auto result = std::async(std::launch::async, [&] { return client.send(request); });
    ASSERT_TRUE(wait_for_requests(server, before + 1));
    EXPECT_EQ(result.wait_for(300ms), std::future_status::timeout);
    stop->store(true);
    ASSERT_EQ(result.wait_for(20s), std::future_status::ready);  // room for a busy machine
    auto response = result.get();
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().stage, stage);
    EXPECT_EQ(response.error().text, "interrupted");
    server.release_stalls();
  }

  // The client's other requests go on as ever.
  server.route("GET", "/plain",
               [](const ServerRequest&) { return ServerResponse::text(200, "ok"); });
  auto plain = client.send(Request::get(server.url() + "/plain"));
  ASSERT_TRUE(plain) << plain.error().text;
  EXPECT_EQ(plain->body, "ok");

  auto gone = Request::get(server.url() + "/plain");
  gone.interrupted = [] { return true; };
  auto requests = server.total_requests();
  auto connections = server.connections_accepted();
  auto unsent = client.send(gone);
  ASSERT_FALSE(unsent);
  EXPECT_EQ(unsent.error().stage, FailureStage::Request);
  EXPECT_EQ(unsent.error().text, "interrupted");
  EXPECT_EQ(server.total_requests(), requests);
  EXPECT_EQ(server.connections_accepted(), connections);
}

// A body that keeps coming never leaves the reader waiting, so a limit checked only while it
// waits would never end it. The whole-request limit and a call to stop end the stream at the
// next piece; the limits of a wait, for the head or for the next byte, never cut it.
TEST_F(HttpClient, EveryLimitHoldsWhileABodyStreamsWithoutEnd) {
  auto manual = std::make_shared<ManualClock>();
  set_clock_for_tests(manual);
  server.route("GET", "/endless", [](const ServerRequest&) {
    ServerResponse r = ServerResponse::text(200, std::string(64 * 1024, 'e'));
    r.delivery.chunked = true;
    r.delivery.endless = true;
    return r;
  });
  auto client_stop = std::make_shared<std::atomic<bool>>(false);
  auto request_stop = std::make_shared<std::atomic<bool>>(false);
  struct Case {
    std::string name;
    ClientOptions options;
    Clock::Duration before;           // the clock moves on so far and the stream goes on
    std::function<void()> cross;      // then this happens mid-stream
    std::optional<std::string> text;  // the error of the next piece; none: the stream goes on
  };
  const Case cases[] = {
      {"total",
       {.total_timeout = 8s},
       7999ms,
       [&] { manual->advance(1ms); },
       "timed out: the request took longer than 8000 ms"},
      {"client's interruption",
       {.interrupted = [client_stop] { return client_stop->load(); }},
       60s,
       [&] { client_stop->store(true); },
       "interrupted"},
      {"request's interruption", {}, 60s, [&] { request_stop->store(true); }, "interrupted"},
      {"head", {.head_timeout = 30s}, 60s, [&] { manual->advance(60s); }, std::nullopt},
      {"stall", {.stall_timeout = 30s}, 60s, [&] { manual->advance(60s); }, std::nullopt},
  };
  // Far more than the client holds back at once, so pieces are received after each step.
  constexpr std::size_t STREAMED = 8 * 1024 * 1024;
  auto read = [](Exchange& exchange, std::size_t bytes) -> Result<std::size_t> {
    std::size_t got = 0;
    while (got < bytes) {
      auto chunk = exchange.next_chunk();
      if (!chunk) return fail(chunk.error());
      if (!*chunk) return fail("the endless body ended");
      got += (*chunk)->size();
    }
    return got;
  };
  // Each case on its own, so a failed one leaves the others to run.
  auto run = [&](const Case& c) {
    auto client = make_client(c.options);
    auto request = Request::get(server.url() + "/endless");
    request.interrupted = [request_stop] { return request_stop->load(); };
    auto exchange = client.start(request);
    ASSERT_TRUE(exchange) << exchange.error().text;
    auto first = read(*exchange, STREAMED);
    ASSERT_TRUE(first) << first.error();
    manual->advance(c.before);
    auto second = read(*exchange, STREAMED);
    ASSERT_TRUE(second) << second.error();
    c.cross();
    auto next = exchange->next_chunk();
    if (c.text) {
      ASSERT_FALSE(next) << "a piece of " << (*next ? (**next).size() : 0) << " bytes";
      EXPECT_EQ(next.error(), *c.text);
      // It stays ended: no later call hands on what had arrived.
      auto again = exchange->next_chunk();
      ASSERT_FALSE(again);
      EXPECT_EQ(again.error(), *c.text);
    } else {
      ASSERT_TRUE(next && *next) << (next ? "the endless body ended" : next.error());
      auto third = read(*exchange, STREAMED);
      EXPECT_TRUE(third) << third.error();
    }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run(c);
    client_stop->store(false);
    request_stop->store(false);
  }
}

// A head that never ends fails the start, though the clock stands still here so that neither the
// wait for the head nor the whole request's time can end it: the library takes no more than a
// bounded head (300 KiB), so a head is bounded in memory as well as in time.
TEST_F(HttpClient, AHeadThatNeverEndsFailsTheRequest) {
  set_clock_for_tests(std::make_shared<ManualClock>());
  server.route("GET", "/endless-head", [](const ServerRequest&) {
    ServerResponse r;
    r.delivery.endless_head = true;
    return r;
  });
  auto client = make_client({.total_timeout = 8s, .head_timeout = 30s});
  auto started = std::async(std::launch::async, [&] {
    return client.start(Request::get(server.url() + "/endless-head"));
  });
  ASSERT_EQ(started.wait_for(60s), std::future_status::ready);  // room for a busy machine
  auto exchange = started.get();
  ASSERT_FALSE(exchange);
  EXPECT_EQ(exchange.error().stage, FailureStage::Request);
  EXPECT_NE(exchange.error().text.find("headers"), std::string::npos) << exchange.error().text;
}

TEST_F(HttpClient, TlsIsVerifiedAgainstTheTrustedAuthorityOnly) {
  HttpServer tls({.transport = HttpServer::Transport::Tls});
  tls.route("GET", "/", [](const ServerRequest&) { return ServerResponse::text(200, "secure"); });
  auto trusted = make_client().send(Request::get(tls.url() + "/x"));
  ASSERT_TRUE(trusted) << trusted.error().text;
  EXPECT_EQ(trusted->body, "secure");

  test::TempDir dir;
  dir.write("other-ca.pem", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
  auto untrusted =
      make_client({.trusted_ca_file = dir / "other-ca.pem"}).send(Request::get(tls.url() + "/x"));
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().stage, FailureStage::Request);

  auto no_client = Client::create({.trusted_ca_file = dir / "missing.pem"});
  ASSERT_FALSE(no_client);
  EXPECT_NE(no_client.error().find("missing.pem"), std::string::npos) << no_client.error();

  // A factory's authorities win over what a caller's options name.
  ClientFactory factory{dir / "missing.pem"};
  auto from_factory = factory.create({.trusted_ca_file = HttpServer::ca_file()});
  ASSERT_FALSE(from_factory);
  EXPECT_NE(from_factory.error().find("missing.pem"), std::string::npos) << from_factory.error();
}

TEST_F(HttpClient, RedirectsAreFollowedToHttpsOnly) {
  HttpServer tls({.transport = HttpServer::Transport::Tls});
  tls.route("GET", "/target",
            [](const ServerRequest&) { return ServerResponse::text(200, "arrived"); });
  server.route("GET", "/plain-target",
               [](const ServerRequest&) { return ServerResponse::text(200, "plain"); });
  auto redirect_to = [](std::string location) {
    return [location](const ServerRequest&) {
      ServerResponse r = ServerResponse::text(302, "moved");
      r.headers.push_back({"Location", location});
      return r;
    };
  };
  server.route("GET", "/to-https", redirect_to(tls.url() + "/target"));
  server.route("GET", "/to-http", redirect_to(server.url() + "/plain-target"));

  auto followed = make_client().send(Request::get(server.url() + "/to-https"));
  ASSERT_TRUE(followed) << followed.error().text;
  EXPECT_EQ(followed->head.status, 200);
  EXPECT_EQ(followed->body, "arrived");
  EXPECT_EQ(followed->head.url, tls.url() + "/target");

  auto refused = make_client().send(Request::get(server.url() + "/to-http"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text.starts_with("redirect refused")) << refused.error().text;
  EXPECT_EQ(server.requests_for("/plain-target"), 0u);

  auto unfollowed =
      make_client({.max_redirects = 0}).send(Request::get(server.url() + "/to-https"));
  ASSERT_TRUE(unfollowed);
  EXPECT_EQ(unfollowed->head.status, 302);
  EXPECT_EQ(unfollowed->head.header("Location"), tls.url() + "/target");
}

bool has_ipv6_loopback() {
  std::ifstream in("/proc/net/if_inet6");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("00000000000000000000000000000001")) return true;
  return false;
}

TEST_F(HttpClient, Ipv4OnlyClientCannotReachAnIpv6OnlyServer) {
  if (!has_ipv6_loopback()) GTEST_SKIP() << "no IPv6 loopback here";
  HttpServer v6({.bind = HttpServer::Bind::Ipv6Loopback});
  v6.route("GET", "/", [](const ServerRequest&) { return ServerResponse::text(200, "v6"); });
  auto any = make_client().send(Request::get(v6.url() + "/"));
  ASSERT_TRUE(any) << any.error().text;
  auto v4 = make_client({.family = AddressFamily::Ipv4Only}).send(Request::get(v6.url() + "/"));
  ASSERT_FALSE(v4);
  EXPECT_EQ(v4.error().stage, FailureStage::Request);
  EXPECT_EQ(v6.total_requests(), 1u);
  auto v4_to_v4 =
      make_client({.family = AddressFamily::Ipv4Only}).send(Request::head(server.url() + "/"));
  EXPECT_TRUE(v4_to_v4) << v4_to_v4.error().text;
}

TEST_F(HttpClient, UserAgentOnlyWhenConfigured) {
  server.route("GET", "/", [](const ServerRequest&) { return ServerResponse::text(200, "ok"); });
  ASSERT_TRUE(
      make_client({.user_agent = "ZarnLauncher/0.1"}).send(Request::get(server.url() + "/")));
  ASSERT_TRUE(make_client().send(Request::get(server.url() + "/")));
  auto log = server.received();
  EXPECT_EQ(log[0].header("User-Agent"), "ZarnLauncher/0.1");
  EXPECT_FALSE(log[1].header("User-Agent").has_value());
}

}  // namespace
}  // namespace zarn::http

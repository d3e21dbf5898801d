#include "transfer/file_transfer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/clock.hpp"
#include "platform/crypto/digest.hpp"
#include "stand_in/http_server.hpp"
#include "support/file_events.hpp"
#include "support/file_size_limit.hpp"
#include "support/instant_clock.hpp"
#include "support/temp_dir.hpp"

namespace zarn::transfer {
namespace {

using namespace std::chrono_literals;
using test::ServerRequest;
using test::ServerResponse;

// Bytes that differ from one position to the next, so a shifted or mixed file shows.
std::string pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

// A loopback server that answers "/body" with whatever the test puts there.
class Transfer : public ::testing::Test {
 protected:
  void SetUp() override {
    server.route("GET", "/body", [this](const ServerRequest&) {
      std::lock_guard lock(mutex_);
      return answer_;
    });
    auto made = http::Client::create({});
    ASSERT_TRUE(made) << made.error();
    client.emplace(std::move(*made));
  }
  void TearDown() override {
    server.release_stalls();
    set_clock_for_tests(nullptr);
  }

  void answer(ServerResponse response) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(response);
  }
  http::Exchange start() {
    auto exchange = client->start(http::Request::get(server.url() + "/body"));
    EXPECT_TRUE(exchange) << exchange.error().text;
    return std::move(*exchange);
  }
  FileTransfer open(const std::filesystem::path& file, std::uint64_t offset = 0) {
    auto opened = FileTransfer::open(file, offset);
    EXPECT_TRUE(opened) << opened.error();
    return std::move(*opened);
  }

  test::HttpServer server;
  std::optional<http::Client> client;
  test::TempDir dir;

 private:
  std::mutex mutex_;
  ServerResponse answer_ = ServerResponse::text(200, "");
};

TEST_F(Transfer, BodyGoesAfterTheEarlierBytesAndIsReadBackAndRenamedWhole) {
  struct Case {
    const char* name;
    std::string before;  // left by an earlier attempt
    std::string body;
  };
  const Case cases[] = {
      {"fresh", "", pattern(600'000)},
      {"resumed", pattern(1000), pattern(300'000)},
      {"empty body", pattern(10), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("file.tmp", c.before);
    dir.write("file", "what was there");
    answer(ServerResponse::text(200, c.body));
    auto exchange = start();
    auto transfer = open(dir / "file.tmp", c.before.size());
    std::uint64_t counted = 0;
    ReceiveHooks hooks;
    hooks.on_chunk = [&](std::uint64_t bytes) { counted += bytes; };
    auto received = transfer.receive(exchange, hooks);
    ASSERT_TRUE(received) << received.error();
    EXPECT_EQ(*received, c.before.size() + c.body.size());
    EXPECT_EQ(transfer.length(), *received);
    EXPECT_EQ(counted, c.body.size());
    EXPECT_EQ(transfer.sha1(digest::FILE_HASHING), digest::sha1_hex(c.before + c.body));
    ASSERT_TRUE(transfer.commit(dir / "file"));
    EXPECT_EQ(dir.read("file"), c.before + c.body);
    EXPECT_FALSE(std::filesystem::exists(dir / "file.tmp"));
  }
}

TEST_F(Transfer, WhatEndsABodyIsTheErrorsKind) {
  struct Case {
    const char* name;
    std::string before;
    ServerResponse response;
    std::optional<std::uint64_t> limit;
    bool cancelled;
    std::optional<ErrorKind> kind;  // none: the body arrives
    std::string text_start;
  };
  auto dropped = ServerResponse::text(200, pattern(100'000));
  dropped.delivery.drop_after = 1000;
  const Case cases[] = {
      {"exactly the limit", "", ServerResponse::text(200, pattern(5000)), 5000, false, {}, ""},
      {"one byte over the limit", "", ServerResponse::text(200, pattern(5001)), 5000, false,
       ErrorKind::Refused, ""},
      {"over the limit with what was there", pattern(10), ServerResponse::text(200, pattern(4991)),
       5000, false, ErrorKind::Refused, ""},
      {"broken off", "", dropped, std::nullopt, false, ErrorKind::Http, "the body ended early"},
      {"cancelled", "", ServerResponse::text(200, pattern(10)), std::nullopt, true,
       ErrorKind::Cancelled, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("file.tmp", c.before);
    answer(c.response);
    auto exchange = start();
    auto transfer = open(dir / "file.tmp", c.before.size());
    ReceiveHooks hooks;
    hooks.limit = c.limit;
    if (c.cancelled) hooks.interruption.cancel.cancel();
    auto received = transfer.receive(exchange, hooks);
    if (!c.kind) {
      ASSERT_TRUE(received) << received.error();
      continue;
    }
    ASSERT_FALSE(received);
    EXPECT_EQ(received.error().kind(), *c.kind) << received.error();
    EXPECT_TRUE(received.error().starts_with(c.text_start)) << received.error();
    // A refused body never gets past the limit on disk.
    if (c.limit) {
      EXPECT_LE(std::filesystem::file_size(dir / "file.tmp"), *c.limit);
    }
  }
}

TEST_F(Transfer, FileThatCannotBeWrittenIsAnIoError) {
  answer(ServerResponse::text(200, pattern(200'000)));
  auto exchange = start();
  auto transfer = open(dir / "full.tmp");
  Result<std::uint64_t> received = 0;
  {
    test::FileSizeLimit full_disk(50'000);
    received = transfer.receive(exchange, {});
  }
  ASSERT_FALSE(received);
  EXPECT_EQ(received.error().kind(), ErrorKind::Io);
  EXPECT_EQ(received.error(), "File too large");

  auto missing = FileTransfer::open(dir / "no" / "file.tmp", 0);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST_F(Transfer, PauseHoldsBetweenChunksUntilResumedOrCancelled) {
  for (bool resume : {true, false}) {
    SCOPED_TRACE(resume ? "resumed" : "cancelled");
    auto manual = std::make_shared<ManualClock>();
    set_clock_for_tests(manual);
    const std::string body = pattern(400'000);
    answer(ServerResponse::text(200, body));
    auto exchange = start();
    auto transfer = open(dir / "file.tmp");
    std::atomic<bool> paused{true};
    std::mutex mutex;
    std::vector<std::uint64_t> waits;
    CancellationToken cancel;
    ReceiveHooks hooks;
    hooks.interruption = {cancel, [&] { return paused.load(); }, 250ms};
    hooks.while_paused = [&](std::uint64_t length) {
      std::lock_guard lock(mutex);
      waits.push_back(length);
    };
    auto waited = [&](std::size_t count) {
      for (int i = 0; i < 1000; ++i) {
        {
          std::lock_guard lock(mutex);
          if (waits.size() >= count) break;
        }
        std::this_thread::sleep_for(10ms);
      }
      return manual->wait_for_sleepers(1);
    };
    auto run = std::async(std::launch::async, [&] { return transfer.receive(exchange, hooks); });
    // A failed assertion must not leave the transfer asleep on a clock nobody moves.
    struct Release {
      CancellationToken cancel;
      std::shared_ptr<ManualClock> clock;
      ~Release() {
        cancel.cancel();
        clock->advance(1s);
      }
    } release{cancel, manual};
    ASSERT_TRUE(waited(1));
    manual->advance(250ms);
    ASSERT_TRUE(waited(2));
    {
      std::lock_guard lock(mutex);
      // Held after the first chunk, before it is written, and told so before each wait.
      EXPECT_EQ(waits, (std::vector<std::uint64_t>{0, 0}));
    }
    if (resume) {
      paused = false;
    } else {
      cancel.cancel();  // a copy of the hooks' token
    }
    manual->advance(250ms);
    auto received = run.get();
    if (resume) {
      ASSERT_TRUE(received) << received.error();
      EXPECT_EQ(dir.read("file.tmp"), body);
    } else {
      ASSERT_FALSE(received);
      EXPECT_EQ(received.error().kind(), ErrorKind::Cancelled);
      EXPECT_EQ(std::filesystem::file_size(dir / "file.tmp"), 0u);
    }
    set_clock_for_tests(nullptr);
  }
}

TEST_F(Transfer, NothingIsLookedAtAfterTheLastChunk) {
  struct Case {
    const char* name;
    bool cancel;  // else a pause, never lifted
  };
  for (const Case& c : {Case{"cancel", true}, Case{"pause", false}}) {
    SCOPED_TRACE(c.name);
    const std::string body = pattern(300'000);
    answer(ServerResponse::text(200, body));
    auto exchange = start();
    auto transfer = open(dir / "file.tmp");
    std::atomic<bool> paused{false};
    std::uint64_t got = 0;
    ReceiveHooks hooks;
    hooks.interruption.paused = [&] { return paused.load(); };
    // Called off once the last byte is on disk, before the client has seen the body's end.
    hooks.on_chunk = [&](std::uint64_t bytes) {
      if ((got += bytes) < body.size()) return;
      if (c.cancel) {
        hooks.interruption.cancel.cancel();
      } else {
        paused = true;
      }
    };
    auto received = transfer.receive(exchange, hooks);
    ASSERT_TRUE(received) << received.error();
    EXPECT_EQ(transfer.sha1(digest::FILE_HASHING), digest::sha1_hex(body));
  }
}

TEST_F(Transfer, DigestTakenOnTheWayIsTheDigestOfTheFileOnDisk) {
  const std::string before = pattern(3 << 20);
  const std::string body = pattern(5 << 20).substr(7);
  for (Check check : {Check::Sha1, Check::Length}) {
    dir.write("file.tmp", before);
    answer(ServerResponse::text(200, body));
    auto exchange = start();
    auto opened = FileTransfer::open(dir / "file.tmp", before.size(), check);
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(opened->receive(exchange, {}));
    EXPECT_EQ(opened->sha1(digest::FILE_HASHING), digest::sha1_hex(before + body));
  }
  // A file that changed after the transfer is read back: what is checked is what is there.
  dir.write("file.tmp", before);
  answer(ServerResponse::text(200, body));
  auto exchange = start();
  auto transfer = open(dir / "file.tmp", before.size());
  ASSERT_TRUE(transfer.receive(exchange, {}));
  dir.write("file.tmp", before + body + "!");
  EXPECT_EQ(transfer.sha1(digest::FILE_HASHING), digest::sha1_hex(before + body + "!"));
}

TEST_F(Transfer, ThePartOnDiskIsReadDuringTheTransferAndNothingIsReadBackAfterIt) {
  const std::string before = pattern(3 << 20);
  const std::string body = pattern(2 << 20).substr(3);
  dir.write("file.tmp", before);
  answer(ServerResponse::text(200, body));
  test::FileEvents files(dir.path());
  ASSERT_TRUE(files.watching());
  auto exchange = start();
  auto transfer = open(dir / "file.tmp", before.size());
  ASSERT_TRUE(transfer.receive(exchange, {}));
  auto read = [](const std::vector<test::FileEvents::Event>& events) {
    return std::ranges::count_if(events, [](const auto& e) {
      return e.name == "file.tmp" && (e.mask & (IN_OPEN | IN_ACCESS)) != 0;
    });
  };
  EXPECT_GT(read(files.take()), 0) << "the part on disk was not read while the body came";
  EXPECT_EQ(transfer.sha1(digest::FILE_HASHING), digest::sha1_hex(before + body));
  EXPECT_EQ(read(files.take()), 0) << "the file was read again for its digest";
}

TEST_F(Transfer, BodySlowerThanTheLeastRateOverItsWindowIsStalled) {
  struct Case {
    const char* name;
    std::size_t per_second;
    std::size_t size;
    bool stalled;
  };
  // Each piece comes a second after the last by the test's clock.
  const Case cases[] = {
      {"half the rate", 512, 400'000, true},
      {"twice the rate, for longer than the window", 2048, 700'000, false},
      {"a little over the rate", 1300, 500'000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto manual = std::make_shared<ManualClock>();
    set_clock_for_tests(manual);
    auto response = ServerResponse::text(200, pattern(c.size));
    response.delivery.trickle = c.per_second;
    // The next piece waits (in real time, bounded) until the client has the last one, so the
    // bytes arrive when the clock says they were sent.
    // The server may go on pacing after the client gave up, so the pace owns what it reads.
    auto got = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto pieces = std::make_shared<std::uint64_t>(0);
    response.delivery.pace = [manual, pieces, got, per_second = c.per_second] {
      for (int i = 0; i < 200 && got->load() < *pieces * per_second; ++i)
        std::this_thread::sleep_for(1ms);
      ++*pieces;
      manual->advance(1s);
    };
    answer(response);
    auto exchange = start();
    auto transfer = open(dir / "file.tmp");
    ReceiveHooks hooks;
    hooks.least_rate = LeastRate{1024, 300s};
    hooks.on_chunk = [got](std::uint64_t bytes) { *got += bytes; };
    auto received = transfer.receive(exchange, hooks);
    if (c.stalled) {
      ASSERT_FALSE(received);
      EXPECT_EQ(received.error().kind(), ErrorKind::Http);
      EXPECT_EQ(received.error(), "timed out: slower than 1024 bytes per second for 300 s");
      // What came stays for the next attempt to go on from.
      auto kept = std::filesystem::file_size(dir / "file.tmp");
      EXPECT_GE(kept, 299u * c.per_second);
      EXPECT_LE(kept, 302u * c.per_second);
      EXPECT_EQ(dir.read("file.tmp"), pattern(c.size).substr(0, kept));
    } else {
      ASSERT_TRUE(received) << received.error();
      EXPECT_EQ(dir.read("file.tmp"), pattern(c.size));
    }
    set_clock_for_tests(nullptr);
  }
}

TEST_F(Transfer, TimeSpentPausedIsNoSlowTransfer) {
  set_clock_for_tests(std::make_shared<test::InstantClock>());
  const std::string body = pattern(2'000'000);
  answer(ServerResponse::text(200, body));
  auto exchange = start();
  auto transfer = open(dir / "file.tmp");
  int waits = 0;
  ReceiveHooks hooks;
  hooks.least_rate = LeastRate{1024, 300s};
  // Ten minutes paused before the first chunk is written.
  hooks.interruption.paused = [&] { return waits < 3; };
  hooks.interruption.poll = 200s;
  hooks.while_paused = [&](std::uint64_t) { ++waits; };
  auto received = transfer.receive(exchange, hooks);
  ASSERT_TRUE(received) << received.error();
  EXPECT_EQ(dir.read("file.tmp"), body);
  set_clock_for_tests(nullptr);
}

}  // namespace
}  // namespace zarn::transfer

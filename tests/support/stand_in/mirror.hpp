#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "stand_in/http_server.hpp"

namespace zarn::test {

// A fault that a mirror injects into the answers for one object (or the manifest).
struct Fault {
  enum class Kind {
    Status,           // answer `value` as the status, with a short text body
    IgnoreRange,      // answer 200 with the whole object even when a range was asked for
    DropAfter,        // announce the whole length, send `value` bytes, close
    StallAfter,       // send `value` bytes, then wait until the server releases its stalls
    StallEvery,       // send `value` bytes at a time, waiting for a release before each next
    StallBeforeHead,  // send nothing until released
    OverSend,         // append `value` extra bytes, announced in the length
    WrongBody,        // same length, some bytes changed
    HoldHead,         // send nothing until released, then answer as always
    HoldEnd,          // a chunked body whose end follows only once released
    Trickle,          // send `value` bytes after each pace of the mirror
    RangeFromStart,   // a range asked for is answered with as many bytes from byte 0, so labelled
    RangeOfTotal,     // a range asked for is answered as asked, its total labelled `value`
    Endless,          // a chunked body of the object again and again, until the client goes
    AnnounceLength,   // the object as it is, its length announced as `value`
  };
  Kind kind;
  std::uint64_t value = 0;

  static Fault status(int code) { return {Kind::Status, static_cast<std::uint64_t>(code)}; }
  static Fault ignore_range() { return {Kind::IgnoreRange}; }
  static Fault drop_after(std::uint64_t bytes) { return {Kind::DropAfter, bytes}; }
  static Fault stall_after(std::uint64_t bytes) { return {Kind::StallAfter, bytes}; }
  static Fault stall_every(std::uint64_t bytes) { return {Kind::StallEvery, bytes}; }
  static Fault stall_before_head() { return {Kind::StallBeforeHead}; }
  static Fault over_send(std::uint64_t bytes) { return {Kind::OverSend, bytes}; }
  static Fault wrong_body() { return {Kind::WrongBody}; }
  static Fault hold_head() { return {Kind::HoldHead}; }
  static Fault hold_end() { return {Kind::HoldEnd}; }
  static Fault trickle(std::uint64_t bytes) { return {Kind::Trickle, bytes}; }
  static Fault range_from_start() { return {Kind::RangeFromStart}; }
  static Fault range_of_total(std::uint64_t total) { return {Kind::RangeOfTotal, total}; }
  static Fault endless() { return {Kind::Endless}; }
  static Fault announce_length(std::uint64_t bytes) { return {Kind::AnnounceLength, bytes}; }
};

// A download mirror over loopback: manifest.json and objects under one base path, with
// ranged answers, per-object faults and request counts.
class StandInMirror {
 public:
  static constexpr std::string_view BASE_PATH = "/file/Zarnet";
  static constexpr int ALWAYS = -1;

  explicit StandInMirror(HttpServer::Transport transport = HttpServer::Transport::Tls,
                         HttpServer::Options options = {});

  // The mirror base, as the launcher's build settings name one: no trailing "/".
  std::string base() const;
  HttpServer& server() { return *server_; }

  void set_manifest(std::string text);
  // Serves `content` at .objects/sha1/<sha1 of content>/<path>, a "\\" of `path` being a
  // folder as "/" is; returns the SHA-1.
  std::string put_object(std::string_view path, std::string content);
  // Serves `content` under any SHA-1 text, for entries whose digest does not match.
  void put_object_as(std::string_view sha1, std::string_view path, std::string content);
  static std::string object_key(std::string_view sha1, std::string_view path);

  // `key` is relative to the base: "manifest.json" or an object_key(). The fault applies to
  // the next `times` requests for it (ALWAYS: to every one).
  void fault(std::string key, Fault fault, int times = ALWAYS);
  void clear_faults();
  // The wait before each piece of a trickling answer, on the thread that sends it; by default
  // one second of real time. A test moves its clock on here to set the pace by that clock.
  void set_pace(std::function<void()> pace);

  std::size_t requests(std::string_view key) const;
  std::vector<ServerRequest> received() const { return server_->received(); }

 private:
  ServerResponse answer(const ServerRequest& request);

  struct Armed {
    Fault fault;
    int remaining;
  };
  std::unique_ptr<HttpServer> server_;
  mutable std::mutex mutex_;
  std::string manifest_;
  std::map<std::string, std::shared_ptr<const std::string>, std::less<>> objects_;
  std::map<std::string, Armed, std::less<>> faults_;
  std::function<void()> pace_;
};

}  // namespace zarn::test

#include "stand_in/mirror.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "platform/crypto/digest.hpp"

namespace zarn::test {
namespace {

// Reads "bytes=N-" or "bytes=N-M"; nothing for anything else.
std::optional<std::pair<std::uint64_t, std::optional<std::uint64_t>>> parse_range(
    std::string_view v) {
  if (!v.starts_with("bytes=")) return std::nullopt;
  v.remove_prefix(6);
  auto dash = v.find('-');
  if (dash == std::string_view::npos || dash == 0) return std::nullopt;
  try {
    std::uint64_t first = std::stoull(std::string(v.substr(0, dash)));
    std::optional<std::uint64_t> last;
    if (dash + 1 < v.size()) last = std::stoull(std::string(v.substr(dash + 1)));
    return std::pair{first, last};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The body as a text of the reply's own, for a fault that changes it.
std::string own_copy(ServerResponse& r) {
  std::string body(r.content());
  r.shared_body.reset();
  return body;
}

}  // namespace

StandInMirror::StandInMirror(HttpServer::Transport transport, HttpServer::Options options) {
  options.transport = transport;
  server_ = std::make_unique<HttpServer>(options);
  server_->route("GET", std::string(BASE_PATH) + "/",
                 [this](const ServerRequest& r) { return answer(r); });
}

std::string StandInMirror::base() const { return server_->url() + std::string(BASE_PATH); }

void StandInMirror::set_manifest(std::string text) {
  std::lock_guard lock(mutex_);
  manifest_ = std::move(text);
}

std::string StandInMirror::object_key(std::string_view sha1, std::string_view path) {
  // The object tree is written with folders, as a publisher writes it: a manifest path's "\\"
  // is a folder there, and a request naming a "\\" finds nothing.
  std::string key = fmt::format(".objects/sha1/{}/{}", sha1, path);
  std::replace(key.begin(), key.end(), '\\', '/');
  return key;
}

std::string StandInMirror::put_object(std::string_view path, std::string content) {
  std::string sha1 = digest::sha1_hex(content);
  put_object_as(sha1, path, std::move(content));
  return sha1;
}

void StandInMirror::put_object_as(std::string_view sha1, std::string_view path,
                                  std::string content) {
  std::lock_guard lock(mutex_);
  objects_[object_key(sha1, path)] = std::make_shared<const std::string>(std::move(content));
}

void StandInMirror::fault(std::string key, Fault fault, int times) {
  std::lock_guard lock(mutex_);
  faults_[std::move(key)] = Armed{fault, times};
}

void StandInMirror::clear_faults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

void StandInMirror::set_pace(std::function<void()> pace) {
  std::lock_guard lock(mutex_);
  pace_ = std::move(pace);
}

std::size_t StandInMirror::requests(std::string_view key) const {
  return server_->requests_for(fmt::format("{}/{}", BASE_PATH, key));
}

ServerResponse StandInMirror::answer(const ServerRequest& request) {
  std::string key = request.path.substr(BASE_PATH.size() + 1);
  std::shared_ptr<const std::string> content;
  std::optional<Fault> fault;
  std::function<void()> pace;
  {
    std::lock_guard lock(mutex_);
    pace = pace_;
    if (key == "manifest.json") {
      content = std::make_shared<const std::string>(manifest_);
    } else {
      auto it = objects_.find(key);
      if (it == objects_.end()) return ServerResponse::text(404, "no such object");
      content = it->second;
    }
    if (auto f = faults_.find(key); f != faults_.end() && f->second.remaining != 0) {
      fault = f->second.fault;
      if (f->second.remaining > 0) --f->second.remaining;
    }
  }
  using Kind = Fault::Kind;
  if (fault && fault->kind == Kind::Status)
    return ServerResponse::text(static_cast<int>(fault->value), "injected");

  ServerResponse r;
  r.headers.push_back(
      {"Content-Type", key == "manifest.json" ? "application/json" : "application/octet-stream"});
  r.shared_body = content;
  r.shared_length = content->size();
  auto range = request.header("Range");
  if (range && !(fault && fault->kind == Kind::IgnoreRange)) {
    auto parsed = parse_range(*range);
    if (parsed) {
      auto [first, last] = *parsed;
      if (first >= content->size()) {
        r.status = 416;
        r.headers.push_back({"Content-Range", fmt::format("bytes */{}", content->size())});
        r.shared_body.reset();
        return r;
      }
      std::uint64_t end =
          std::min<std::uint64_t>(last.value_or(content->size() - 1), content->size() - 1);
      std::uint64_t total = content->size();
      if (fault && fault->kind == Kind::RangeFromStart) {
        end -= first;
        first = 0;
      }
      if (fault && fault->kind == Kind::RangeOfTotal) total = fault->value;
      r.status = 206;
      r.headers.push_back({"Content-Range", fmt::format("bytes {}-{}/{}", first, end, total)});
      r.shared_from = first;
      r.shared_length = end - first + 1;
    }
  }
  if (!fault) return r;
  switch (fault->kind) {
    case Kind::DropAfter:
      r.delivery.drop_after = fault->value;
      break;
    case Kind::StallAfter:
      r.delivery.stall_after = fault->value;
      break;
    case Kind::StallEvery:
      r.delivery.stall_every = fault->value;
      break;
    case Kind::StallBeforeHead:
      r.delivery.stall_before_head = true;
      break;
    case Kind::OverSend:
      r.body = own_copy(r);
      r.body.append(fault->value, 'X');
      break;
    case Kind::HoldHead:
      r.delivery.hold_head = true;
      break;
    case Kind::HoldEnd:
      r.delivery.chunked = true;
      r.delivery.hold_end = true;
      break;
    case Kind::Trickle:
      r.delivery.trickle = std::max<std::uint64_t>(fault->value, 1);
      r.delivery.pace = std::move(pace);
      break;
    case Kind::Endless:
      r.delivery.chunked = true;
      r.delivery.endless = true;
      break;
    case Kind::AnnounceLength:
      r.content_length = fault->value;
      r.delivery.close = true;
      break;
    case Kind::WrongBody:
      // Every 512th byte and the last: enough to spoil any digest, and cheap on the launcher
      // builds of a hundred megabytes that the self-update cycle serves.
      r.body = own_copy(r);
      if (r.body.empty()) r.body = "?";
      for (std::size_t i = 0; i < r.body.size(); i += 512)
        r.body[i] = static_cast<char>(r.body[i] ^ 0x5A);
      if (r.body.size() % 512 != 1) r.body.back() = static_cast<char>(r.body.back() ^ 0x5A);
      break;
    default:
      break;
  }
  return r;
}

}  // namespace zarn::test

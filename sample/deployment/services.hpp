#pragma once

#include <filesystem>
#include <memory>
#include <string>

// The servers of the sample deployment, each behind its own source file: the stand-in mirror
// and the web stand-in name their fault kinds alike and cannot share one.
namespace zarn::sample {

class RunningService {
 public:
  virtual ~RunningService() = default;
  // The mirror's base ("https://127.0.0.1:PORT/file/Zarnet") or the web site's root.
  virtual std::string address() const = 0;
};

// A download mirror over TLS on loopback `port` (0: any free one) serving the sample game made
// in `game` by ensure_sample_game().
std::unique_ptr<RunningService> start_sample_mirror(int port, const std::filesystem::path& game);

// The web service with the sample account kept in `state`, over TLS on loopback `port`.
std::unique_ptr<RunningService> start_sample_web_service(int port,
                                                         const std::filesystem::path& state);

// The sample account's user name and password, joined by a blank.
std::string sample_account_login();

}  // namespace zarn::sample

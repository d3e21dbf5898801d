#include "sample/deployment/sample_game.hpp"
#include "sample/deployment/services.hpp"
#include "stand_in/mirror.hpp"

namespace zarn::sample {
namespace {

class Mirror final : public RunningService {
 public:
  Mirror(int port, const std::filesystem::path& game)
      : mirror_(test::HttpServer::Transport::Tls, options(port)) {
    publish_sample_game(game, mirror_);
  }
  std::string address() const override { return mirror_.base(); }

 private:
  static test::HttpServer::Options options(int port) {
    test::HttpServer::Options o;
    o.port = static_cast<std::uint16_t>(port);
    return o;
  }
  test::StandInMirror mirror_;
};

}  // namespace

std::unique_ptr<RunningService> start_sample_mirror(int port, const std::filesystem::path& game) {
  return std::make_unique<Mirror>(port, game);
}

}  // namespace zarn::sample

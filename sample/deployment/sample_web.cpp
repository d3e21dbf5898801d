#include "sample/deployment/services.hpp"
#include "support/web_standin/sample_account.hpp"
#include "support/web_standin/web_standin.hpp"

namespace zarn::sample {
namespace {

class WebService final : public RunningService {
 public:
  WebService(int port, const std::filesystem::path& state)
      : web_(test::Listen::Ipv4Loopback, port) {
    test::serve_sample_account(web_, state);
  }
  std::string address() const override { return web_.site_root(); }

 private:
  test::WebStandin web_;
};

}  // namespace

std::unique_ptr<RunningService> start_sample_web_service(int port,
                                                         const std::filesystem::path& state) {
  return std::make_unique<WebService>(port, state);
}

std::string sample_account_login() {
  return std::string(test::SAMPLE_USERNAME) + " " + std::string(test::SAMPLE_PASSWORD);
}

}  // namespace zarn::sample

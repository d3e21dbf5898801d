#include "download_manager/download_claims.hpp"

#include <fmt/format.h>

#include <chrono>
#include <set>

#include "common/clock.hpp"
#include "common/output.hpp"
#include "common/process_state.hpp"
#include "download_manager/download_support.hpp"

namespace zarn::download_manager {
namespace {

using namespace std::chrono_literals;

struct Claims {
  std::set<std::string, std::less<>> held;
};

std::string claim_key(const std::filesystem::path& target) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(target, ec);
  return (ec ? target : absolute).lexically_normal().string();
}

bool try_hold(const std::string& key) {
  auto claims = ProcessWide<Claims>::instance().lock();
  return claims->held.insert(key).second;
}

}  // namespace

TargetClaim::~TargetClaim() {
  if (key_.empty()) return;
  auto claims = ProcessWide<Claims>::instance().lock();
  claims->held.erase(key_);
}

Result<TargetClaim> TargetClaim::acquire(const std::filesystem::path& target,
                                         std::string_view manifest_path,
                                         const CancellationToken& cancel) {
  std::string key = claim_key(target);
  bool told = false;
  while (!try_hold(key)) {
    if (!told) {
      out::line(fmt::format("Waiting for {}: another download is fetching it", manifest_path));
      told = true;
    }
    if (cancel.cancelled()) return fail(download_cancelled());
    clock().sleep_for(500ms);
  }
  return TargetClaim(std::move(key));
}

}  // namespace zarn::download_manager

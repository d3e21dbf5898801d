#include "download_manager/mirror_settings.hpp"

#include <mutex>

#include "download_manager/build_settings.hpp"
#include "platform/environment.hpp"

namespace zarn::download_manager {
namespace {

#ifdef ZARN_TEST_BUILD
struct Override {
  std::mutex mutex;
  std::optional<std::string> primary;
  std::optional<std::string> fallback;
};
Override& override_slot() {
  static auto* slot = new Override();
  return *slot;
}

std::optional<std::string> overridden(bool primary) {
  auto& slot = override_slot();
  {
    std::lock_guard lock(slot.mutex);
    auto& value = primary ? slot.primary : slot.fallback;
    if (value) return value;
  }
  auto env = platform::get_env(primary ? "ZARN_TEST_PRIMARY_MIRROR_BASE"
                                       : "ZARN_TEST_FALLBACK_MIRROR_BASE");
  if (env && !env->empty()) return env;
  return std::nullopt;
}
#endif

}  // namespace

command::MirrorBases built_in_mirror_bases() {
  return {std::string(build::PRIMARY_MIRROR_BASE), std::string(build::FALLBACK_MIRROR_BASE)};
}

std::string primary_mirror_base() {
#ifdef ZARN_TEST_BUILD
  if (auto v = overridden(true)) return *v;
#endif
  return std::string(build::PRIMARY_MIRROR_BASE);
}

std::string fallback_mirror_base() {
#ifdef ZARN_TEST_BUILD
  if (auto v = overridden(false)) return *v;
#endif
  return std::string(build::FALLBACK_MIRROR_BASE);
}

#ifdef ZARN_TEST_BUILD
void testing::set_mirror_bases(std::optional<std::string> primary,
                               std::optional<std::string> fallback) {
  auto& slot = override_slot();
  std::lock_guard lock(slot.mutex);
  slot.primary = std::move(primary);
  slot.fallback = std::move(fallback);
}
#endif

}  // namespace zarn::download_manager

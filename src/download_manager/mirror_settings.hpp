#pragma once

#include <optional>
#include <string>

#include "command/services.hpp"

namespace zarn::download_manager {

// The two mirror bases ("https://<host>/file/Zarnet", no trailing "/"), fixed at build time.
std::string primary_mirror_base();
std::string fallback_mirror_base();

// The mirrors the build settings name.
command::MirrorBases built_in_mirror_bases();

#ifdef ZARN_TEST_BUILD
namespace testing {
// Points the mirror bases elsewhere (a stand-in on loopback); nothing restores the build
// settings but a call without values. Without any call the environment variables
// ZARN_TEST_PRIMARY_MIRROR_BASE and ZARN_TEST_FALLBACK_MIRROR_BASE do the same when set.
void set_mirror_bases(std::optional<std::string> primary, std::optional<std::string> fallback);
}  // namespace testing
#endif

}  // namespace zarn::download_manager

#include "download_manager/mirror_settings.hpp"

#include "download_manager/build_settings.hpp"

namespace zarn::download_manager {

command::MirrorBases built_in_mirror_bases() {
  return {std::string(build::PRIMARY_MIRROR_BASE), std::string(build::FALLBACK_MIRROR_BASE)};
}

MirrorOrder mirror_order(const command::MirrorBases& mirrors, int attempt) {
  if (attempt <= 1) return {{mirrors.primary, mirrors.fallback}, mirrors.fallback};
  return {{mirrors.fallback, mirrors.primary}, mirrors.fallback};
}

}  // namespace zarn::download_manager

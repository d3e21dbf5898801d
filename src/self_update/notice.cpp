#include "self_update/notice.hpp"

#include "common/process_state.hpp"
#include "self_update/build_settings.hpp"

namespace zarn::self_update {
namespace {

struct SelfUpdateNotice {
  std::optional<std::string> text;
};

auto& notice_cell() { return ProcessWide<SelfUpdateNotice>::instance(); }

}  // namespace

void set_self_update_notice(std::string text) { notice_cell().lock()->text = std::move(text); }

std::optional<std::string> self_update_notice() { return notice_cell().lock()->text; }

std::string attempt_limit_notice() {
  return "A launcher update could not be applied on this PC, so the current launcher keeps "
         "running. If this keeps happening, download the latest launcher from " +
         std::string(build::WEBSITE_DOMAIN) + ".";
}

}  // namespace zarn::self_update

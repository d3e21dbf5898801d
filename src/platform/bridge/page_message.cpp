#include "platform/bridge/page_message.hpp"

namespace zarn::platform::shell {

Result<PageCall> parse_page_call(const std::optional<std::string>& text) {
  if (!text) return fail("the bridge sent a call that is not a text");
  auto parsed = json::parse_strict(*text);
  if (!parsed) return fail("the bridge sent a call that is not valid JSON: " + parsed.error());
  if (!parsed->is_object()) return fail("the bridge sent a call that is not an object");
  const auto name = parsed->find("name");
  if (name == parsed->end() || !name->is_string())
    return fail("the bridge sent a call without a name");
  PageCall call{name->get<std::string>(), Json::object()};
  if (const auto args = parsed->find("args"); args != parsed->end()) call.args = std::move(*args);
  return call;
}

bool valid_event_name(std::string_view name) {
  if (name.empty() || name.size() > 128) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '/' || c == ':';
    if (!ok) return false;
  }
  return true;
}

Result<std::string> event_argument(const Json& args) {
  const auto it = args.is_object() ? args.find("event") : args.end();
  if (it == args.end() || !it->is_string()) return fail("the event name is missing");
  auto name = it->get<std::string>();
  if (!valid_event_name(name))
    return fail("event names may contain only letters, digits and - / : _");
  return name;
}

}  // namespace zarn::platform::shell

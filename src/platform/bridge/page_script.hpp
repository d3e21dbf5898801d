#pragma once

#include <string>
#include <string_view>

namespace zarn::platform::shell {

// The script the top frame of window `label` runs at document start. It posts each call as
// `frame_key` followed by the {name, args} JSON text and expects a pair [ok, text] back: the
// JSON text of the value, or the error text, which the call's promise rejects with as a plain
// string. Events arrive through EVENT_DELIVERY.
std::string page_script(std::string_view label, std::string_view frame_key);

// The function body that hands one event to a page, with `event` and `payload` (its JSON text)
// bound as string arguments.
inline constexpr std::string_view EVENT_DELIVERY = "window.__ZARN_DELIVER_EVENT__(event, payload);";

}  // namespace zarn::platform::shell

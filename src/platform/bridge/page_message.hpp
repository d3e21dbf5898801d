#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/json_events.hpp"
#include "common/result.hpp"

// Reading what a page posts to the native side.
namespace zarn::platform::shell {

struct PageCall {
  std::string name;
  json::CheckedText args;  // the message's `args`, absent when it has none
};

// Reads one posted message, the {name, args} JSON text the page script sends, under the strict
// rules; the arguments stay in the text for their command to read. `text` is empty when the
// page posted something other than a text.
[[nodiscard]] Result<PageCall> parse_page_call(std::optional<std::string> text);

// Whether `text` begins with `frame_key`, which it then loses: a message the window's own page
// script posted. Compared in time that does not depend on where the texts differ.
bool take_frame_key(std::string& text, std::string_view frame_key);

// Letters, digits and - / : _, at most 128 of them.
bool valid_event_name(std::string_view name);

// The `event` member of a built-in's arguments, checked as an event name.
[[nodiscard]] Result<std::string> event_argument(const Json& args);

}  // namespace zarn::platform::shell

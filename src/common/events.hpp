#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace zarn::events {

// Where events for the webviews go; the shell installs its own, tests install a recorder.
using Sink = std::function<void(std::string_view event, const Json& payload)>;

void set_sink(Sink sink);

// Sends an event to every webview. Without a sink the event is dropped.
void emit(std::string_view event, const Json& payload);

}  // namespace zarn::events

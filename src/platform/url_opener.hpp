#pragma once

#include <string>

#include "common/result.hpp"

namespace zarn::platform {

// Hands `url` unchanged, as one argument, to the desktop's default handler for its scheme,
// without a shell or console, and returns without waiting for the handler. The error is the
// system's text.
[[nodiscard]] Status open_with_default_handler(const std::string& url);

}  // namespace zarn::platform

#pragma once

// Reading a reply head line by line, as the HTTP library hands its lines over.

#include <string_view>

#include "platform/http/http.hpp"

namespace zarn::http {

enum class HeadLine { Read, EndOfBlock };

// Takes one line of a header block, its line end included, into `block`: a status line starts
// a new block and gives its reason phrase, a line that begins with a blank or a tab continues
// the last header, a line without ":" is dropped. The blank line that ends the block answers
// EndOfBlock and leaves `block` as it was; the status code is the library's to tell. Blanks
// around a name, a value or the reason are dropped, and CR, LF or NUL inside one reads as a blank.
HeadLine read_head_line(ResponseHead& block, std::string_view raw);

}  // namespace zarn::http

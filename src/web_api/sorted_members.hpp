#pragma once

#include "common/json.hpp"

namespace zarn::web_api {

// The same value with the members of every object, at every level, in ascending byte order
// of their names: how the launcher writes the replies it passes on.
Json with_sorted_members(const Json& value);

}  // namespace zarn::web_api

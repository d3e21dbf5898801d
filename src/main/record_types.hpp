#pragma once

#include <string>

namespace zarn {

// The TypeScript declarations of the records that cross the bridge and have a field table, for
// the front end's type check (`zarn-invoke --records`).
std::string front_end_record_types();

}  // namespace zarn

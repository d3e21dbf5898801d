#pragma once

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace zarn::platform {

struct CapturedRun {
  int exit_code = 0;
  std::string standard_output;
  std::string standard_error;
};

// Runs the system's PowerShell with "-Command" and `script`, no standard input, both output
// streams captured, and waits for it. The error is the system's cause when PowerShell cannot be
// started or waited for.
[[nodiscard]] Result<CapturedRun> run_powershell_command(std::string_view script);

}  // namespace zarn::platform

#include "platform/powershell.hpp"

namespace zarn::platform {

Result<CapturedRun> run_powershell_command(std::string_view) {
  return fail("PowerShell is not available on this system");
}

}  // namespace zarn::platform

#pragma once

#include <functional>

namespace zarn::platform {

// The shell's way to end the application: closes the windows from its event loop and ends
// the process with `code`. Gives false when the request cannot be delivered.
using ExitRequester = std::function<bool(int code)>;

// Installed by the shell while its event loop runs; tests install a recorder.
void set_exit_requester(ExitRequester requester);

// Asks the shell to end the application with `code`. Without a shell, or when the shell
// cannot take the request, standard output is flushed and the process ends at once.
void request_app_exit(int code);

}  // namespace zarn::platform

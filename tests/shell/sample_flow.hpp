#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "gui_harness.hpp"

// What the window flows against the sample deployment share: the deployment itself and the steps
// of the main window that every such flow takes.
namespace zarn::gui {

// The whole content of a file, or nothing when it cannot be read.
std::string read_text(const std::filesystem::path& path);

// The sample deployment on free loopback ports, with what it prints about itself.
struct Deployment {
  explicit Deployment(const std::filesystem::path& work);
  std::filesystem::path log;
  Child process;
  std::string primary, fallback, web_root, ca, state;
};

// Launchers started from now on use the deployment, with `primary` as their primary mirror.
void point_launchers_at(const Deployment& deployment, const std::string& primary);

// Clicks the enabled button of `css` whose text is `text`; false without one.
bool click_text(LauncherSession& s, const std::string& css, const std::string& text);

// The status line and the play button, as one text.
std::string status(LauncherSession& s);
// Waits for the status line to read `title` with `pill`.
bool status_is(LauncherSession& s, const std::string& title, const std::string& pill,
               std::chrono::milliseconds limit = std::chrono::seconds(30));

// No DirectX 9 here: the start-up notice covers the window until it is dismissed.
void dismiss_directx_notice(LauncherSession& s);
// Types `folder` into the install path panel, as a user without a picker would, and waits for
// the check to find the sample game missing from it.
void choose_folder(LauncherSession& s, const std::filesystem::path& folder);
void sign_in_to_sample_account(LauncherSession& s);

}  // namespace zarn::gui

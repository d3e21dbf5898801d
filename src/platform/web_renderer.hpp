#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "common/result.hpp"

// Which of the webview engine's two ways of handing frames to the window this machine suits.
namespace zarn::platform {

enum class WebRenderer {
  GpuBuffers,    // frames shared as GPU buffers between the web process and the window
  SharedMemory,  // the lighter renderer: frames copied through shared memory
};

// GPU buffers are worth their cost only when a GPU render node can allocate them; without one
// (a virtual display, most virtual machines) or with software GL forced, the engine emulates them
// in software at about twice the web process's memory.
WebRenderer renderer_for(const std::filesystem::path& dri_folder,
                         std::optional<std::string_view> software_gl);

// Picks the renderer from what the machine offers, unless the user already chose one; the light
// renderer also switches GTK's own OpenGL off unless the user set it. Call while the process has a
// single thread, before the shell starts.
[[nodiscard]] Status choose_web_renderer();

}  // namespace zarn::platform

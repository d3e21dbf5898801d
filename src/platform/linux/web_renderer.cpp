#include "platform/web_renderer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "platform/environment.hpp"

namespace zarn::platform {
namespace {

// WebKitGTK's switch between its DMA-BUF renderer and the shared-memory one.
constexpr std::string_view DISABLE_DMABUF = "WEBKIT_DISABLE_DMABUF_RENDERER";
// GTK's own OpenGL, which only the GPU-buffer renderer draws with.
constexpr std::string_view GTK_GL = "GDK_GL";
constexpr const char* DRI_FOLDER = "/dev/dri";

bool opens_for_rendering(const std::filesystem::path& node) {
  const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// A render node ("renderD128" and on) is what the engine allocates GPU buffers on; a card node
// alone needs display rights the launcher does not have.
bool has_usable_render_node(const std::filesystem::path& dri_folder) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dri_folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (!it->path().filename().string().starts_with("renderD")) continue;
    if (!it->is_directory(ec) && opens_for_rendering(it->path())) return true;
  }
  return false;
}

}  // namespace

WebRenderer renderer_for(const std::filesystem::path& dri_folder,
                         std::optional<std::string_view> software_gl) {
  if (software_gl && !software_gl->empty() && *software_gl != "0") return WebRenderer::SharedMemory;
  return has_usable_render_node(dri_folder) ? WebRenderer::GpuBuffers : WebRenderer::SharedMemory;
}

Status choose_web_renderer() {
  if (get_env(DISABLE_DMABUF)) return {};
  const auto software_gl = get_env("LIBGL_ALWAYS_SOFTWARE");
  if (renderer_for(DRI_FOLDER, software_gl) == WebRenderer::GpuBuffers) return {};
  // Without it GTK sets up OpenGL when it opens the display, before the web process can start:
  // in software that is a fifth of a second the window waits for and never uses.
  if (!get_env(GTK_GL)) {
    if (auto off = set_env(GTK_GL, "disable"); !off) return off;
  }
  return set_env(DISABLE_DMABUF, "1");
}

}  // namespace zarn::platform

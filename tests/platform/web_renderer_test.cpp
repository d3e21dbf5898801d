#include "platform/web_renderer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/environment.hpp"
#include "support/temp_dir.hpp"

namespace zarn::platform {
namespace {

namespace fs = std::filesystem;

TEST(WebRenderer, GpuBuffersOnlyWithARenderNodeThatOpensAndNoForcedSoftwareGl) {
  struct Case {
    const char* name;
    const char* card;         // a card node's name, or nullptr
    const char* render_file;  // a render node's name, or nullptr
    bool render_is_folder;
    std::optional<std::string_view> software_gl;
    WebRenderer expected;
  };
  const Case cases[] = {
      {"no nodes", nullptr, nullptr, false, std::nullopt, WebRenderer::SharedMemory},
      {"a card node alone", "card0", nullptr, false, std::nullopt, WebRenderer::SharedMemory},
      {"a render node", "card0", "renderD128", false, std::nullopt, WebRenderer::GpuBuffers},
      {"a render node that is no device", nullptr, "renderD128", true, std::nullopt,
       WebRenderer::SharedMemory},
      {"software GL forced", "card0", "renderD128", false, "1", WebRenderer::SharedMemory},
      {"software GL switched off", "card0", "renderD128", false, "0", WebRenderer::GpuBuffers},
      {"software GL empty", "card0", "renderD128", false, "", WebRenderer::GpuBuffers},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dri;
    if (c.card) dri.write(c.card, "");
    if (c.render_file && c.render_is_folder) fs::create_directory(dri / c.render_file);
    if (c.render_file && !c.render_is_folder) dri.write(c.render_file, "");
    EXPECT_EQ(renderer_for(dri.path(), c.software_gl), c.expected);
  }
  EXPECT_EQ(renderer_for("/nonexistent/dri", std::nullopt), WebRenderer::SharedMemory);
}

TEST(WebRenderer, ChoosesForThisMachineAndLeavesTheUsersOwnChoice) {
  constexpr const char* variable = "WEBKIT_DISABLE_DMABUF_RENDERER";
  constexpr const char* gtk_gl = "GDK_GL";
  ::setenv(variable, "0", 1);
  ::unsetenv(gtk_gl);
  ASSERT_TRUE(choose_web_renderer());
  EXPECT_EQ(get_env(variable), "0");
  EXPECT_EQ(get_env(gtk_gl), std::nullopt);

  ::unsetenv(variable);
  ASSERT_TRUE(choose_web_renderer());
  const bool light =
      renderer_for("/dev/dri", get_env("LIBGL_ALWAYS_SOFTWARE")) == WebRenderer::SharedMemory;
  EXPECT_EQ(get_env(variable), light ? std::optional<std::string>("1") : std::nullopt);
  // GTK's GL goes with the GPU buffers, unless the user set it up.
  EXPECT_EQ(get_env(gtk_gl), light ? std::optional<std::string>("disable") : std::nullopt);

  ::unsetenv(variable);
  ::setenv(gtk_gl, "gles", 1);
  ASSERT_TRUE(choose_web_renderer());
  EXPECT_EQ(get_env(gtk_gl), "gles");
  ::unsetenv(variable);
  ::unsetenv(gtk_gl);
}

}  // namespace
}  // namespace zarn::platform

#include "platform/folder_picker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/ui_thread.hpp"

namespace zarn::platform {
namespace {

// Stands in for the shell's UI thread: one thread of its own that runs posted tasks.
class FakeUiThread {
 public:
  FakeUiThread() {
    set_ui_thread_poster([this](UiTask task) {
      ++posted;
      std::thread([this, t = std::move(task)]() mutable {
        ran_on = std::this_thread::get_id();
        t();
      }).join();
    });
  }
  ~FakeUiThread() { set_ui_thread_poster(nullptr); }
  std::atomic<int> posted{0};
  std::atomic<std::thread::id> ran_on;
};

TEST(FolderPicker, AnswersThroughTheUiThread) {
  FakeUiThread ui;
  const std::pair<Result<PickedFolder>, const char*> answers[] = {
      {PickedFolder(std::filesystem::path("/games/chosen")), "chosen"},
      {PickedFolder(), "cancelled"},
      {fail("no display"), "failed"},
  };
  std::string last_title;
  std::filesystem::path last_start;
  for (const auto& [answer, name] : answers) {
    auto dialog = [&last_title, &last_start, answer](const std::string& title,
                                                     const std::filesystem::path& start_in,
                                                     PickerAnswer promise) {
      last_title = title;
      last_start = start_in;
      promise.set_value(answer);
    };
    auto got = pick_folder_with(dialog, "Pick one", "/games/now").get();
    EXPECT_EQ(got, answer) << name;
  }
  EXPECT_EQ(ui.posted, 3);
  EXPECT_NE(ui.ran_on.load(), std::this_thread::get_id());
  EXPECT_EQ(last_title, "Pick one");
  EXPECT_EQ(last_start, "/games/now");
}

TEST(FolderPicker, WithoutARunningWindowLoopItFailsInsteadOfWaitingForever) {
  FakeUiThread ui;
  auto got = pick_folder("Pick one").get();
  EXPECT_EQ(ui.posted, 1);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "Failed to open the folder picker: no window system is running");
}

}  // namespace
}  // namespace zarn::platform

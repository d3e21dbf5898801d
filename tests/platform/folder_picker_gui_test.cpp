// The real GTK folder picker on a virtual display: the launcher's UI thread is this test's
// main thread running the GTK loop, as in the shell.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "platform/folder_picker.hpp"
#include "platform/ui_thread.hpp"
#include "support/temp_dir.hpp"

namespace zarn::platform {
namespace {

gboolean run_posted(gpointer data) {
  std::unique_ptr<UiTask> task(static_cast<UiTask*>(data));
  (*task)();
  return G_SOURCE_REMOVE;
}

void post_to_gtk_loop(UiTask task) { g_idle_add(run_posted, new UiTask(std::move(task))); }

// Runs the loop until `done` holds; bounded by iterations, not by time.
template <class Pred>
bool pump_until(Pred done) {
  for (int i = 0; i < 20000 && !done(); ++i) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return done();
}

GtkWidget* open_chooser() {
  GtkWidget* found = nullptr;
  pump_until([&] {
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr; w = w->next) {
      if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
        found = GTK_WIDGET(w->data);
    }
    g_list_free(windows);
    return found != nullptr;
  });
  return found;
}

template <class T>
bool ready(const std::future<T>& f) {
  return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

class GtkFolderPicker : public ::testing::Test {
 protected:
  void SetUp() override { set_ui_thread_poster(post_to_gtk_loop); }
  void TearDown() override { set_ui_thread_poster(nullptr); }
};

TEST_F(GtkFolderPicker, CancelAnswersNothing) {
  auto answer = pick_folder("Select Zarn Game Directory");
  GtkWidget* dialog = open_chooser();
  ASSERT_NE(dialog, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Select Zarn Game Directory");
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)),
            GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(pump_until([&] { return ready(answer); }));
  auto got = answer.get();
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, std::nullopt);
}

TEST_F(GtkFolderPicker, AcceptAnswersTheChosenFolder) {
  test::TempDir chosen;
  auto answer = pick_folder("Select Zarn Game Directory");
  GtkWidget* dialog = open_chooser();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), chosen.path().c_str()));
  ASSERT_TRUE(pump_until([&] {
    gchar* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
    const bool there = current != nullptr && chosen.path() == current;
    g_free(current);
    return there;
  }));
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(pump_until([&] { return ready(answer); }));
  auto got = answer.get();
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, chosen.path());
}

}  // namespace
}  // namespace zarn::platform

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display: run under xvfb-run\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}

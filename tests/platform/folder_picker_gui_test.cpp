// The real GTK folder picker on a virtual display: the launcher's UI thread is this test's
// main thread running the GTK loop, as in the shell.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>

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
bool pump_until(Pred done, int rounds = 20000) {
  for (int i = 0; i < rounds && !done(); ++i) {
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

GtkWidget* accept_button(GtkWidget* dialog) {
  return gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
}

GtkWidget* chooser_widget(GtkWidget* dialog) {
  GtkWidget* found = nullptr;
  std::function<void(GtkWidget*)> walk = [&](GtkWidget* widget) {
    if (found != nullptr) return;
    if (GTK_IS_FILE_CHOOSER_WIDGET(widget)) {
      found = widget;
      return;
    }
    if (GTK_IS_CONTAINER(widget)) {
      GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
      for (GList* c = children; c != nullptr; c = c->next) walk(GTK_WIDGET(c->data));
      g_list_free(children);
    }
  };
  walk(dialog);
  return found;
}

// Modal to the application's window, in the folder it was asked to start in, or the home folder
// when that is no folder.
TEST_F(GtkFolderPicker, OpensModalToTheWindowInTheFolderToStartIn) {
  GtkWidget* owner = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(owner);
  test::TempDir start;
  const std::pair<std::filesystem::path, std::string> cases[] = {
      {start.path(), start.path().string()},
      {start.path() / "gone", g_get_home_dir()},
      {{}, g_get_home_dir()},
  };
  for (const auto& [start_in, shown] : cases) {
    SCOPED_TRACE(start_in.string());
    auto answer = pick_folder("Select Zarn Game Directory", start_in);
    GtkWidget* dialog = open_chooser();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(owner));
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
    std::string current;
    pump_until([&] {
      gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
      current = folder != nullptr ? folder : "";
      g_free(folder);
      return current == shown;
    });
    EXPECT_EQ(current, shown);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(pump_until([&] { return ready(answer); }));
  }
  gtk_widget_destroy(owner);
}

// The player types a path, as typing "/" in the chooser starts it, and presses Open at once.
TEST_F(GtkFolderPicker, ATypedPathIsChosenAtOnce) {
  test::TempDir start;
  test::TempDir typed;
  auto answer = pick_folder("Select Zarn Game Directory", start.path());
  GtkWidget* dialog = open_chooser();
  ASSERT_NE(dialog, nullptr);
  GtkWidget* open = accept_button(dialog);
  ASSERT_NE(open, nullptr);
  // In the Recent view Open stays greyed out until the chooser has caught up with the typing.
  pump_until([] { return false; }, 200);
  EXPECT_TRUE(gtk_widget_is_sensitive(open));
  GtkWidget* chooser = chooser_widget(dialog);
  ASSERT_NE(chooser, nullptr);
  g_signal_emit_by_name(chooser, "location-popup", (typed.path().string() + "/").c_str());
  pump_until([] { return false; }, 50);
  EXPECT_TRUE(gtk_widget_is_sensitive(open));
  gtk_button_clicked(GTK_BUTTON(open));
  ASSERT_TRUE(pump_until([&] { return ready(answer); }));
  auto got = answer.get();
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, typed.path());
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

#include "platform/folder_picker.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "platform/ui_thread.hpp"

namespace zarn::platform {
namespace {

// Owns the promise while the dialog is open; the response handler answers it once.
struct OpenPicker {
  PickerAnswer promise;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<OpenPicker> open(static_cast<OpenPicker*>(data));
  PickedFolder picked;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      picked = std::filesystem::path(name);
      g_free(name);
    }
  }
  g_signal_handlers_disconnect_by_data(dialog, data);
  g_object_unref(dialog);  // the reference taken when the dialog was created
  open->promise.set_value(std::move(picked));
}

// The window the picker belongs to: the application's focused window, else its first shown
// one. Dialogs and pop-ups never own it.
GtkWindow* owner_window() {
  GtkWindow* owner = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    if (GTK_IS_DIALOG(window) || gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL ||
        !gtk_widget_get_visible(GTK_WIDGET(window)))
      continue;
    if (owner == nullptr || gtk_window_is_active(window)) owner = window;
    if (gtk_window_is_active(window)) break;
  }
  g_list_free(windows);
  return owner;
}

std::string start_folder(const std::filesystem::path& start_in) {
  std::error_code ec;
  if (!start_in.empty() && std::filesystem::is_directory(start_in, ec)) return start_in.string();
  return g_get_home_dir();
}

// Runs on the UI thread. Without a running GTK loop on this thread the dialog could never
// answer, so that is an error rather than a wait that never ends.
void open_picker(const std::string& title, const std::filesystem::path& start_in,
                 PickerAnswer promise) {
  if (!g_main_context_is_owner(g_main_context_default()) || gdk_display_get_default() == nullptr) {
    promise.set_value(fail("Failed to open the folder picker: no window system is running"));
    return;
  }
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), owner_window(), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // A folder to start from keeps the chooser out of its Recent view, where a typed path
  // cannot be chosen until the chooser has caught up with it.
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start_folder(start_in).c_str());
  auto* open = new OpenPicker{std::move(promise)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), open);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

std::future<Result<PickedFolder>> pick_folder_with(PickerDialog dialog, std::string title,
                                                   std::filesystem::path start_in) {
  PickerAnswer promise;
  auto answer = promise.get_future();
  post_to_ui_thread(
      [dialog = std::move(dialog), title = std::move(title), start_in = std::move(start_in),
       promise = std::move(promise)]() mutable { dialog(title, start_in, std::move(promise)); });
  return answer;
}

std::future<Result<PickedFolder>> pick_folder(std::string title, std::filesystem::path start_in) {
  return pick_folder_with(open_picker, std::move(title), std::move(start_in));
}

}  // namespace zarn::platform

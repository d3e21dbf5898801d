#include "platform/folder_picker.hpp"

#include <gtk/gtk.h>

#include <memory>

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

// Runs on the UI thread. Without a running GTK loop on this thread the dialog could never
// answer, so that is an error rather than a wait that never ends.
void open_picker(const std::string& title, PickerAnswer promise) {
  if (!g_main_context_is_owner(g_main_context_default()) || gdk_display_get_default() == nullptr) {
    promise.set_value(fail("Failed to open the folder picker: no window system is running"));
    return;
  }
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  auto* open = new OpenPicker{std::move(promise)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), open);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

std::future<Result<PickedFolder>> pick_folder_with(PickerDialog dialog, std::string title) {
  PickerAnswer promise;
  auto answer = promise.get_future();
  post_to_ui_thread(
      [dialog = std::move(dialog), title = std::move(title),
       promise = std::move(promise)]() mutable { dialog(title, std::move(promise)); });
  return answer;
}

std::future<Result<PickedFolder>> pick_folder(std::string title) {
  return pick_folder_with(open_picker, std::move(title));
}

}  // namespace zarn::platform

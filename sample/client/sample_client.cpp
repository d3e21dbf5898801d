// The sample game client, published as ZarnClient.exe and Zarn.exe: a small window that runs
// until it is closed and then exits with the code it was given, or crashes on request and
// leaves a crash report in crash_reports of its working folder (the game folder).
//   ZarnClient.exe [--exit-code N] [--crash] [--close-after SECONDS]
// --crash crashes at once, without a window. The launcher starts the client without arguments,
// so the same options are also read from the environment variable ZARN_SAMPLE_CLIENT.
#include <gtk/gtk.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sample/client/crash_report.hpp"

namespace {

namespace fs = std::filesystem;

struct Options {
  int exit_code = 0;
  bool crash = false;
  std::optional<unsigned> close_after;  // seconds
};

struct Client {
  std::string program;
  GtkWidget* exit_code = nullptr;
  int code = 0;
};

std::vector<std::string> option_words(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  if (const char* extra = std::getenv("ZARN_SAMPLE_CLIENT")) {
    std::istringstream in(extra);
    for (std::string word; in >> word;) words.push_back(word);
  }
  return words;
}

std::optional<Options> parse_options(const std::vector<std::string>& words) {
  Options options;
  try {
    for (std::size_t i = 0; i < words.size(); ++i) {
      bool has_value = i + 1 < words.size();
      if (words[i] == "--exit-code" && has_value) {
        options.exit_code = std::stoi(words[++i]);
      } else if (words[i] == "--crash") {
        options.crash = true;
      } else if (words[i] == "--close-after" && has_value) {
        options.close_after = static_cast<unsigned>(std::stoul(words[++i]));
      } else {
        return std::nullopt;
      }
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return options;
}

[[noreturn]] void crash(const std::string& program, const char* reason) {
  auto report = zarn::sample::write_crash_report(fs::current_path(), program, reason);
  std::fprintf(stderr, "sample client: crash report in %s\n", report.c_str());
  // The report stands for the crash; a core file of the sample would only fill the folder.
  rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  std::abort();
}

// What the window says about how it was started.
std::string start_note() {
  std::string note = "Game folder: " + fs::current_path().string();
  std::ifstream launch("zarn_launch.dat");
  std::string line;
  if (std::getline(launch, line)) note += "\nLaunch file: " + line;
  if (fs::exists("auto_login.dat")) note += "\nAuto-login file present";
  return note;
}

void on_crash(GtkButton*, gpointer data) {
  crash(static_cast<Client*>(data)->program, "the Crash button was pressed");
}

void on_close(GtkButton*, gpointer data) {
  auto* client = static_cast<Client*>(data);
  client->code = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(client->exit_code));
  gtk_main_quit();
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  on_close(nullptr, data);
  return TRUE;
}

gboolean on_timer(gpointer data) {
  on_close(nullptr, data);
  return G_SOURCE_REMOVE;
}

GtkWidget* build_window(Client& client, const Options& options) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Zarn sample client");
  gtk_window_set_default_size(GTK_WINDOW(window), 420, 220);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(box), 16);
  GtkWidget* title = gtk_label_new(nullptr);
  gtk_label_set_markup(GTK_LABEL(title), "<big><b>Zarn sample client</b></big>");
  gtk_box_pack_start(GTK_BOX(box), title, FALSE, FALSE, 0);
  GtkWidget* note = gtk_label_new(start_note().c_str());
  gtk_label_set_line_wrap(GTK_LABEL(note), TRUE);
  gtk_box_pack_start(GTK_BOX(box), note, FALSE, FALSE, 0);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_box_pack_start(GTK_BOX(row), gtk_label_new("Exit code"), FALSE, FALSE, 0);
  client.exit_code = gtk_spin_button_new_with_range(0, 255, 1);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(client.exit_code), options.exit_code);
  gtk_box_pack_start(GTK_BOX(row), client.exit_code, FALSE, FALSE, 0);
  GtkWidget* close = gtk_button_new_with_label("Close");
  GtkWidget* crash_button = gtk_button_new_with_label("Crash");
  gtk_box_pack_end(GTK_BOX(row), close, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(row), crash_button, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(box), row, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);

  g_signal_connect(close, "clicked", G_CALLBACK(on_close), &client);
  g_signal_connect(crash_button, "clicked", G_CALLBACK(on_crash), &client);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), &client);
  if (options.close_after) g_timeout_add_seconds(*options.close_after, on_timer, &client);
  return window;
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse_options(option_words(argc, argv));
  if (!options) {
    std::fputs("usage: ZarnClient.exe [--exit-code N] [--crash] [--close-after SECONDS]\n", stderr);
    return 2;
  }
  Client client{fs::path(argv[0]).filename().string()};
  if (options->crash) crash(client.program, "started with --crash");
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("sample client: no display to open a window on\n", stderr);
    return 1;
  }
  client.code = options->exit_code;
  gtk_widget_show_all(build_window(client, *options));
  gtk_main();
  std::fprintf(stderr, "sample client: closed, exit code %d\n", client.code);
  return client.code;
}

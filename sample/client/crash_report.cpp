#include "sample/client/crash_report.hpp"

#include <unistd.h>

#include <ctime>
#include <fstream>
#include <stdexcept>
#include <string>

namespace zarn::sample {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& file, std::string_view content) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out.write(content.data(), static_cast<std::streamsize>(content.size())))
    throw std::runtime_error("cannot write " + file.string());
}

// Keeps the quotes and backslashes of a text from ending its JSON string.
std::string json_text(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) >= 0x20) out += c;
  }
  return out + "\"";
}

}  // namespace

fs::path write_crash_report(const fs::path& game_folder, std::string_view program_name,
                            std::string_view reason) {
  auto now = std::to_string(std::time(nullptr));
  auto folder =
      game_folder / "crash_reports" / ("sample-" + now + "-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  auto in_progress = folder / "In_Progress";
  write_file(in_progress, "");
  write_file(folder / "crash.json",
             "{\n"
             "  \"crash_timestamp\": \"" +
                 now +
                 "\",\n"
                 "  \"exception_code\": \"SIGABRT\",\n"
                 "  \"exception_module\": " +
                 json_text(program_name) +
                 ",\n"
                 "  \"exception_address\": \"0x0\",\n"
                 "  \"client_build\": \"sample 1\",\n"
                 "  \"minidump_status\": \"succeeded\",\n"
                 "  \"reason\": " +
                 json_text(reason) +
                 "\n"
                 "}\n");
  write_file(folder / "crash.txt", "The sample client crashed: " + std::string(reason) + "\n");
  // Not a real minidump: the signature and a note, enough to stand for one in the upload.
  using namespace std::string_view_literals;
  write_file(folder / "sample.dmp", "MDMP\x93\xa7\0\0 sample client minidump stand-in\n"sv);
  fs::remove(in_progress);
  return folder;
}

}  // namespace zarn::sample

// Feeds arbitrary bytes to the manifest and file-list readers, first as a manifest.json body,
// then as each of the records a manifest holds. Each record read straight from the text is
// what its document reads as, value or error, and a manifest's written text is its document's;
// the packed entries read as the records do and unpack to them.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/json_events.hpp"
#include "common/json_stream.hpp"
#include "download_manager/manifest.hpp"
#include "download_manager/manifest_packed.hpp"

namespace {

using namespace zarn;

template <class T>
void read_alike(const json::CheckedText& text, const Result<T>& from_document,
                std::string_view key = {}) {
  auto streamed = json::stream::read_value<T>(text, key);
  if (streamed.has_value() != from_document.has_value()) std::abort();
  if (streamed ? *streamed != *from_document : streamed.error() != from_document.error())
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The body is read straight into records: what reading its document gives, value or error.
  auto body = download_manager::parse_manifest_text(std::string(text));
  auto packed = download_manager::parse_packed_manifest_text(std::string(text));
  if (packed.has_value() != body.has_value()) std::abort();
  if (packed ? download_manager::written_text(*packed) != download_manager::written_text(*body) ||
                   download_manager::unpacked(*packed) != *body
             : packed.error() != body.error())
    std::abort();
  auto value = json::parse_strict(text);
  if (!value) {
    if (body || body.error() != value.error()) std::abort();
    return 0;
  }
  auto from_document = download_manager::read_manifest(*value);
  if (body.has_value() != from_document.has_value()) std::abort();
  if (body ? *body != *from_document : body.error() != from_document.error()) std::abort();
  if (body) {
    auto written = download_manager::written_text(*body);
    if (!written || *written != *json::dump(download_manager::to_json(*body))) std::abort();
  }
  auto checked = json::CheckedText::check(std::string(text));
  if (!checked) std::abort();
  read_alike(*checked, download_manager::read_manifest(*value));
  read_alike(*checked, download_manager::read_game_file(*value));
  read_alike(*checked, download_manager::read_game_file_list(*value), "files");
  read_alike(*checked, download_manager::read_split_part(*value));
  return 0;
}

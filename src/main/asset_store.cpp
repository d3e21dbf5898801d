#include "main/asset_store.hpp"

#include "common/unicode_text.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace zarn::assets {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 24> MIME_TYPES = {{
    {"html", "text/html"},       {"htm", "text/html"},
    {"js", "text/javascript"},   {"mjs", "text/javascript"},
    {"css", "text/css"},         {"json", "application/json"},
    {"map", "application/json"}, {"webmanifest", "application/manifest+json"},
    {"txt", "text/plain"},       {"png", "image/png"},
    {"jpg", "image/jpeg"},       {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},        {"webp", "image/webp"},
    {"avif", "image/avif"},      {"svg", "image/svg+xml"},
    {"ico", "image/x-icon"},     {"mp4", "video/mp4"},
    {"webm", "video/webm"},      {"woff", "font/woff"},
    {"woff2", "font/woff2"},     {"ttf", "font/ttf"},
    {"otf", "font/otf"},         {"wasm", "application/wasm"},
}};

}  // namespace

std::string_view mime_for_path(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return "application/octet-stream";
  const std::string extension = text::ascii_lower(name.substr(dot + 1));
  for (const auto& [known, mime] : MIME_TYPES)
    if (known == extension) return mime;
  return "application/octet-stream";
}

const AssetEntry* AssetStore::find(std::string_view path) const {
  auto it = std::ranges::lower_bound(entries_, path, {}, &AssetEntry::path);
  if (it == entries_.end() || it->path != path) return nullptr;
  return &*it;
}

Result<std::string> AssetStore::read(const AssetEntry& entry) const {
  if (entry.offset > blob_.size() || entry.stored_size > blob_.size() - entry.offset) {
    return fail("the asset " + std::string(entry.path) + " lies outside the store");
  }
  std::string bytes(entry.size, '\0');
  size_t decoded = bytes.size();
  const auto* input = reinterpret_cast<const std::uint8_t*>(blob_.data() + entry.offset);
  auto result = BrotliDecoderDecompress(entry.stored_size, input, &decoded,
                                        reinterpret_cast<std::uint8_t*>(bytes.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.size) {
    return fail("the asset " + std::string(entry.path) + " does not decompress");
  }
  return bytes;
}

std::optional<Asset> AssetStore::lookup(std::string_view path) const {
  const AssetEntry* entry = find(path);
  if (entry == nullptr) return std::nullopt;
  auto bytes = read(*entry);
  if (!bytes) return std::nullopt;
  return Asset{entry->mime, std::move(*bytes)};
}

}  // namespace zarn::assets

#include "main/asset_pack.hpp"

#include <brotli/encode.h>
#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "main/asset_store.hpp"

namespace zarn::assets {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t SMALL_FILE = 1u << 20;
constexpr std::uint64_t LARGE_FILE = 8u << 20;

// The best ratio for the scripts and pages; big media barely shrink and would only slow the build.
int quality_for(std::uint64_t size) {
  if (size <= SMALL_FILE) return BROTLI_MAX_QUALITY;
  if (size <= LARGE_FILE) return 9;
  return 5;
}

Result<std::string> read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot open " + path.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail("cannot read " + path.string());
  return bytes;
}

Result<std::string> compress(const std::string& bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
  size_t written = out.size();
  const bool ok =
      BrotliEncoderCompress(quality_for(bytes.size()), BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                            bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                            &written, reinterpret_cast<std::uint8_t*>(out.data()));
  if (!ok) return fail("Brotli compression failed");
  out.resize(written);
  return out;
}

// A C string literal that survives any bytes a file name may hold.
std::string c_literal(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("\\{:03o}", c);
    }
  }
  return out + "\"";
}

// The same for the assembler's .incbin, which reads the path as a quoted string.
std::string asm_path(const fs::path& path) {
  std::string out;
  for (char c : path.string()) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string make_escape(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == ' ' || c == '#' || c == '\\') out.push_back('\\');
    if (c == '$') out.push_back('$');
    out.push_back(c);
  }
  return out;
}

}  // namespace

Result<PackedAssets> pack_folder(const fs::path& root) {
  std::error_code ec;
  if (!fs::is_directory(root, ec))
    return fail("the front-end folder " + root.string() + " does not exist");
  PackedAssets packed;
  packed.inputs.push_back(root);
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec)) {
      packed.inputs.push_back(it->path());
    } else if (it->is_regular_file(ec)) {
      files.push_back(it->path());
    }
  }
  if (ec) return fail("cannot list " + root.string() + ": " + ec.message());

  for (const auto& file : files) {
    PackedEntry entry;
    entry.path = "/" + fs::relative(file, root).generic_string();
    entry.mime = std::string(mime_for_path(entry.path));
    auto bytes = read_whole(file);
    if (!bytes) return fail(bytes.error());
    auto stored = compress(*bytes);
    if (!stored) return fail(stored.error().with_context("", " for " + file.string()));
    entry.size = bytes->size();
    entry.offset = packed.blob.size();
    entry.stored_size = stored->size();
    packed.blob += *stored;
    packed.entries.push_back(std::move(entry));
    packed.inputs.push_back(file);
  }
  std::ranges::sort(packed.entries, {}, &PackedEntry::path);
  return packed;
}

std::string render_index_source(const PackedAssets& packed, const fs::path& blob_path) {
  std::string out;
  out += fmt::format(
      "// Generated from the front end's build output; do not edit. Blob digest {:016x}.\n",
      fnv1a(packed.blob));
  out += "#include <array>\n\n#include \"main/asset_store.hpp\"\n\n";
  const std::string blob_asm =
      ".section .rodata\n.balign 16\n.global zarn_embedded_asset_blob\n"
      "zarn_embedded_asset_blob:\n.incbin \"" +
      asm_path(blob_path) +
      "\"\n.global zarn_embedded_asset_blob_end\nzarn_embedded_asset_blob_end:\n"
      ".byte 0\n.previous\n";
  out += "__asm__(" + c_literal(blob_asm) + ");\n\n";
  out +=
      "extern \"C\" const char zarn_embedded_asset_blob[];\nextern \"C\" const char "
      "zarn_embedded_asset_blob_end[];\n\n";
  out += "namespace zarn::assets {\nnamespace {\n\n";
  out +=
      fmt::format("constexpr std::array<AssetEntry, {}> ENTRIES = {{{{\n", packed.entries.size());
  for (const auto& e : packed.entries) {
    out += fmt::format("    {{{}, {}, {}u, {}u, {}u}},\n", c_literal(e.path), c_literal(e.mime),
                       e.offset, e.stored_size, e.size);
  }
  out += "}};\n\n}  // namespace\n\n";
  out +=
      "const AssetStore& embedded_store() {\n"
      "  static const AssetStore store(ENTRIES, std::string_view(zarn_embedded_asset_blob,\n"
      "      static_cast<std::size_t>(zarn_embedded_asset_blob_end - zarn_embedded_asset_blob)));\n"
      "  return store;\n}\n\n}  // namespace zarn::assets\n";
  return out;
}

std::string render_depfile(const PackedAssets& packed, const fs::path& output) {
  std::string out = make_escape(output.string()) + ":";
  for (const auto& input : packed.inputs) out += " \\\n  " + make_escape(input.string());
  return out + "\n";
}

}  // namespace zarn::assets

#include "download_manager/manifest_packed.hpp"

#include <algorithm>

#include "common/json_events.hpp"

namespace zarn::download_manager {
namespace {

// Small enough that a freed block soon goes back, large enough that its slack is a few entries.
constexpr std::size_t BLOCK_BYTES = 64 * 1024;
constexpr std::size_t DIGEST_BYTES = 20;
constexpr std::size_t DIGEST_DIGITS = 40;

enum Flag : std::uint8_t {
  REQUIRED = 1,
  OPTIONAL = 2,
  SPLIT_PARTS = 4,
  VERIFY_MODE = 8,
  BUILD = 16,
  DIGEST = 32,  // the sha1 kept as 20 bytes
};

int lower_hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool is_lower_hex_digest(std::string_view sha1) {
  return sha1.size() == DIGEST_DIGITS &&
         std::all_of(sha1.begin(), sha1.end(), [](char c) { return lower_hex_value(c) >= 0; });
}

void put_number(std::string& out, std::uint64_t n) {
  while (n >= 0x80) {
    out += static_cast<char>((n & 0x7f) | 0x80);
    n >>= 7;
  }
  out += static_cast<char>(n);
}

void put_text(std::string& out, std::string_view text) {
  put_number(out, text.size());
  out.append(text);
}

void pack_entry(std::string& out, const GameFile& f) {
  const bool digest = is_lower_hex_digest(f.sha1);
  std::uint8_t flags = (f.required ? REQUIRED : 0) | (f.optional ? OPTIONAL : 0) |
                       (f.split_parts ? SPLIT_PARTS : 0) | (f.verify_mode ? VERIFY_MODE : 0) |
                       (f.build ? BUILD : 0) | (digest ? DIGEST : 0);
  out += static_cast<char>(flags);
  put_text(out, f.path);
  put_number(out, f.size);
  if (digest) {
    for (std::size_t i = 0; i < DIGEST_DIGITS; i += 2)
      out += static_cast<char>(lower_hex_value(f.sha1[i]) << 4 | lower_hex_value(f.sha1[i + 1]));
  } else {
    put_text(out, f.sha1);
  }
  if (f.split_parts) {
    put_number(out, f.split_parts->size());
    for (const auto& part : *f.split_parts) {
      put_number(out, part.part_number);
      put_number(out, part.size);
      put_text(out, part.sha1);
    }
  }
  if (f.verify_mode) put_text(out, *f.verify_mode);
  if (f.build) put_number(out, *f.build);
}

// Reads what pack_entry wrote, from `at` on.
class Unpacker {
 public:
  Unpacker(const std::string& bytes, std::size_t at) : bytes_(bytes), at_(at) {}

  std::uint8_t byte() { return static_cast<std::uint8_t>(bytes_[at_++]); }
  std::uint64_t number() {
    std::uint64_t n = 0;
    for (int shift = 0;; shift += 7) {
      std::uint8_t b = byte();
      n |= static_cast<std::uint64_t>(b & 0x7f) << shift;
      if ((b & 0x80) == 0) return n;
    }
  }
  void text(std::string& out) {
    auto length = static_cast<std::size_t>(number());
    out.assign(bytes_, at_, length);
    at_ += length;
  }
  void digest(std::string& out) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    out.resize(DIGEST_DIGITS);
    for (std::size_t i = 0; i < DIGEST_BYTES; ++i) {
      std::uint8_t b = byte();
      out[2 * i] = DIGITS[b >> 4];
      out[2 * i + 1] = DIGITS[b & 0xf];
    }
  }
  std::size_t at() const { return at_; }

 private:
  const std::string& bytes_;
  std::size_t at_;
};

}  // namespace

void PackedFiles::push_back(const GameFile& file) {
  if (blocks_.empty() || blocks_.back().size() >= BLOCK_BYTES)
    blocks_.emplace_back().reserve(BLOCK_BYTES + 256);
  pack_entry(blocks_.back(), file);
  ++count_;
  written_room_ += zarn::download_manager::written_room(file);
}

std::size_t PackedFiles::unpack_into(GameFile& out, const std::string& bytes, std::size_t offset) {
  Unpacker in(bytes, offset);
  const std::uint8_t flags = in.byte();
  out.required = (flags & REQUIRED) != 0;
  out.optional = (flags & OPTIONAL) != 0;
  in.text(out.path);
  out.size = in.number();
  if ((flags & DIGEST) != 0) {
    in.digest(out.sha1);
  } else {
    in.text(out.sha1);
  }
  if ((flags & SPLIT_PARTS) != 0) {
    auto count = static_cast<std::size_t>(in.number());
    if (!out.split_parts) out.split_parts.emplace();
    out.split_parts->resize(count);
    for (auto& part : *out.split_parts) {
      part.part_number = static_cast<std::uint32_t>(in.number());
      part.size = in.number();
      in.text(part.sha1);
    }
  } else {
    out.split_parts.reset();
  }
  if ((flags & VERIFY_MODE) != 0) {
    if (!out.verify_mode) out.verify_mode.emplace();
    in.text(*out.verify_mode);
  } else {
    out.verify_mode.reset();
  }
  if ((flags & BUILD) != 0) {
    out.build = in.number();
  } else {
    out.build.reset();
  }
  return in.at();
}

GameFile PackedFiles::at(Place place) const {
  GameFile entry;
  unpack_into(entry, blocks_[static_cast<std::size_t>(place >> 32)],
              static_cast<std::size_t>(place & 0xffffffffu));
  return entry;
}

std::vector<GameFile> PackedFiles::unpacked() && {
  std::vector<GameFile> files;
  files.reserve(count_);
  for (auto& bytes : blocks_) {
    std::size_t offset = 0;
    while (offset < bytes.size()) offset = unpack_into(files.emplace_back(), bytes, offset);
    std::string().swap(bytes);
  }
  *this = PackedFiles();
  return files;
}

PackedFiles packed(const std::vector<GameFile>& files) {
  PackedFiles out;
  for (const auto& f : files) out.push_back(f);
  return out;
}

Manifest unpacked(PackedManifest manifest) {
  return {std::move(manifest.version), std::move(manifest.files).unpacked()};
}

Result<PackedManifest> parse_packed_manifest_text(std::string text) {
  auto checked = json::CheckedText::check(std::move(text));
  if (!checked) return fail(checked.error());
  return json::stream::read_value<PackedManifest>(*checked);
}

Result<std::string> written_text(const PackedManifest& manifest) {
  // The entries are written one at a time: the records of all of them would cost far more
  // than their text.
  return written_manifest(manifest.version, manifest.files.written_room(), [&](std::string& out) {
    Status status;
    manifest.files.each([&](const GameFile& entry, std::size_t index, PackedFiles::Place) {
      auto text = json::dump(to_json(entry));
      if (!text) {
        status = fail(std::move(text).error());
        return false;
      }
      if (index > 0) out += ',';
      out += *text;
      return true;
    });
    return status;
  });
}

void PackedListSlot::done() {
  auto item = element_.take();
  if (item) {
    items_.push_back(*item);
  } else {
    failure_ = json::detail::in_list(item.error(), key_, items_.size());
  }
}

void PackedListSlot::close() {
  if (failure_) {
    result_ = fail(std::move(*failure_));
  } else {
    result_ = std::move(items_);
  }
}

}  // namespace zarn::download_manager

namespace zarn::json {

Result<download_manager::PackedFiles> Codec<download_manager::PackedFiles>::read(
    const Json& value, std::string_view key) {
  auto list = read_list<download_manager::GameFile>(value, key);
  if (!list) return fail(std::move(list).error());
  return download_manager::packed(*list);
}

Json Codec<download_manager::PackedFiles>::write(const download_manager::PackedFiles& files) {
  Json out = Json::array();
  files.each([&](const download_manager::GameFile& entry, std::size_t, auto) {
    out.push_back(Codec<download_manager::GameFile>::write(entry));
    return true;
  });
  return out;
}

}  // namespace zarn::json

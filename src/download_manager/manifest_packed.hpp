#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/json.hpp"
#include "common/json_record.hpp"
#include "common/json_stream.hpp"
#include "common/result.hpp"
#include "download_manager/manifest.hpp"

namespace zarn::download_manager {

// Manifest entries packed into blocks of bytes, a few dozen bytes an entry where its record
// takes a few hundred: a large manifest is held this way while its text is still in memory,
// and unpacked only once the text is gone. An entry unpacks to exactly the record it was
// packed from; only a digest of 40 lower-case hexadecimal digits is kept as its 20 bytes.
class PackedFiles {
 public:
  // Where one entry starts, for at().
  using Place = std::uint64_t;

  void push_back(const GameFile& file);
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  // Calls visit(entry, its index, its place) for each entry in order, until it answers false.
  // The entry is valid during the call only.
  template <class Visit>
  void each(Visit&& visit) const {
    GameFile entry;
    std::size_t index = 0;
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
      const std::string& bytes = blocks_[b];
      std::size_t offset = 0;
      while (offset < bytes.size()) {
        Place place = (static_cast<Place>(b) << 32) | offset;
        offset = unpack_into(entry, bytes, offset);
        if (!visit(static_cast<const GameFile&>(entry), index++, place)) return;
      }
    }
  }

  GameFile at(Place place) const;
  // What the entries' written text takes when no string needs an escape.
  std::size_t written_room() const { return written_room_; }

  // The records, each block freed once it is unpacked.
  std::vector<GameFile> unpacked() &&;

  bool operator==(const PackedFiles&) const = default;

 private:
  static std::size_t unpack_into(GameFile& out, const std::string& bytes, std::size_t offset);

  std::vector<std::string> blocks_;
  std::size_t count_ = 0;
  std::size_t written_room_ = 2;  // the list's brackets, and each entry's room as it is packed
};

// The manifest with its entries packed, read and written as a Manifest is.
struct PackedManifest {
  std::string version;
  PackedFiles files;

  bool operator==(const PackedManifest&) const = default;

  static constexpr std::string_view RECORD = Manifest::RECORD;
  static constexpr json::Rules RULES = MANIFEST_RULES;
  static constexpr auto fields() {
    using R = PackedManifest;
    return std::tuple{json::field("version", &R::version), json::field("files", &R::files)};
  }
};

PackedFiles packed(const std::vector<GameFile>& files);
// The records, each block of entries freed once it is unpacked.
Manifest unpacked(PackedManifest manifest);

// parse_manifest_text's reading into the packed form: the same entries or the same error.
[[nodiscard]] Result<PackedManifest> parse_packed_manifest_text(std::string text);

// written_text of the unpacked manifest.
[[nodiscard]] Result<std::string> written_text(const PackedManifest& manifest);

}  // namespace zarn::download_manager

// Read, written and declared as the list of records it packs.
template <>
struct zarn::json::Codec<zarn::download_manager::PackedFiles> {
  using List = std::vector<zarn::download_manager::GameFile>;
  static Result<zarn::download_manager::PackedFiles> read(const Json& value, std::string_view key);
  static Json write(const zarn::download_manager::PackedFiles& files);
  static std::string typescript(TypeScript& types) { return Codec<List>::typescript(types); }
};

namespace zarn::download_manager {

// The list's items read one by one as ListSlot reads them, each packed as soon as it is read.
class PackedListSlot final : public json::stream::Slot, public json::stream::Frame {
 public:
  explicit PackedListSlot(std::string_view key) : key_(key), element_(key) {}

  void value(Json&& v) override { result_ = json::Codec<PackedFiles>::read(v, key_); }
  Frame* array(std::optional<std::size_t>) override {
    items_ = PackedFiles();
    failure_.reset();
    return this;
  }
  Slot* item() override { return failure_ ? nullptr : &element_; }
  void done() override;
  void close() override;
  Result<PackedFiles> take() { return std::move(result_); }

 private:
  std::string_view key_;
  json::stream::SlotFor<GameFile> element_;
  PackedFiles items_;
  std::optional<std::string> failure_;
  Result<PackedFiles> result_{std::unexpect};
};

}  // namespace zarn::download_manager

template <>
struct zarn::json::stream::detail::SlotOf<zarn::download_manager::PackedFiles,
                                          zarn::json::Codec<zarn::download_manager::PackedFiles>> {
  using type = zarn::download_manager::PackedListSlot;
};

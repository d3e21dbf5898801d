// Its own program: it counts every block that operator new hands out, to weigh what a manifest's
// records hold beside the manifest's text.

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "common/json_events.hpp"
#include "download_manager/commands.hpp"
#include "download_manager/manifest_path.hpp"

namespace {

std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

void* counted(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  std::size_t now = live_bytes.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void uncounted(void* p) {
  if (p == nullptr) return;
  live_bytes.fetch_sub(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }

namespace zarn::download_manager {
namespace {

// Entries as a large published manifest lists them, in the form download_manifest writes.
std::vector<GameFile> published(std::size_t count) {
  std::vector<GameFile> files;
  files.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string number = std::to_string(1'000'000 + i);
    files.push_back({.path = "Data/Pack" + number.substr(1, 3) + "/File-" + number + ".img",
                     .size = i,
                     .sha1 = "da39a3ee5e6b4b0d3255bfef95601890a" + number,
                     .required = true});
  }
  return files;
}

constexpr std::size_t ENTRIES = 20'000;

TEST(ManifestMemory, CheckArgumentsHoldAFractionOfTheirText) {
  auto files = published(ENTRIES);
  std::string text =
      R"({"gamePath":"g","manifest":)" + to_json(Manifest{"7", std::move(files)}).dump() + "}";
  const double text_bytes = static_cast<double>(text.size());
  auto checked = json::CheckedText::check(std::move(text));
  ASSERT_TRUE(checked);
  const std::size_t before = live_bytes.load();
  auto args = command::decode_args<VerifyFilesArgs>("verify_files", *checked);
  ASSERT_TRUE(args) << args.error();
  const double held = static_cast<double>(live_bytes.load() - before);
  EXPECT_LT(held, 0.5 * text_bytes) << held / text_bytes << " times the text";
}

TEST(ManifestMemory, TheRepeatCheckNeedsLittleBesideTheRecords) {
  const auto files = published(ENTRIES);
  const double text_bytes = static_cast<double>(to_json(files).dump().size());
  const std::size_t before = live_bytes.load();
  peak_bytes.store(before);
  EXPECT_FALSE(repeated_file(files));
  const double used = static_cast<double>(peak_bytes.load() - before);
  EXPECT_LT(used, 0.2 * text_bytes) << used / text_bytes << " times the text";
}

}  // namespace
}  // namespace zarn::download_manager

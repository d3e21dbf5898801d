#include "sample/deployment/sample_game.hpp"

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "platform/crypto/digest.hpp"

namespace zarn::sample {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view VERSION = "1.4.2";
constexpr std::string_view OBJECTS = ".objects/sha1";
constexpr std::size_t SPLIT_PART_BYTES = 160 * 1024;

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void write_file(const fs::path& file, std::string_view content) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out.write(content.data(), static_cast<std::streamsize>(content.size())))
    throw std::runtime_error("cannot write " + file.string());
}

// Bytes that look like game data and are the same on every machine.
std::string data_bytes(std::size_t size, std::uint64_t seed) {
  std::string bytes(size, '\0');
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (auto& b : bytes) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    b = static_cast<char>(x & 0xff);
  }
  return bytes;
}

std::string part_name(std::string_view path, std::size_t number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return std::string(path) + ".part" + digits;
}

class Publisher {
 public:
  explicit Publisher(fs::path folder) : folder_(std::move(folder)) {}

  void whole(std::string_view path, const std::string& content) {
    auto sha1 = put(path, content);
    files_.push_back(
        {{"path", path}, {"size", content.size()}, {"sha1", sha1}, {"required", true}});
  }

  // Published in parts only: the mirrors hold no whole copy of it.
  void split(std::string_view path, const std::string& content) {
    Json parts = Json::array();
    for (std::size_t at = 0, number = 1; at < content.size(); at += SPLIT_PART_BYTES, ++number) {
      std::string part = content.substr(at, SPLIT_PART_BYTES);
      auto sha1 = put(part_name(path, number), part);
      parts.push_back({{"part_number", number}, {"size", part.size()}, {"sha1", sha1}});
    }
    files_.push_back({{"path", path},
                      {"size", content.size()},
                      {"sha1", digest::sha1_hex(content)},
                      {"required", true},
                      {"split_parts", std::move(parts)}});
  }

  // The manifest last: a folder without one is no sample game yet.
  void finish() {
    Json manifest = {{"version", VERSION}, {"files", files_}};
    write_file(folder_ / "manifest.json", manifest.dump(2));
  }

 private:
  std::string put(std::string_view path, const std::string& content) {
    auto sha1 = digest::sha1_hex(content);
    write_file(folder_ / OBJECTS / sha1 / path, content);
    return sha1;
  }

  fs::path folder_;
  Json files_ = Json::array();
};

}  // namespace

void ensure_sample_game(const fs::path& folder, const fs::path& client) {
  if (fs::exists(folder / "manifest.json")) return;
  auto temp = folder;
  temp += ".making-" + std::to_string(::getpid());
  fs::remove_all(temp);
  Publisher publisher(temp);
  std::string program = read_file(client);
  publisher.whole("ZarnClient.exe", program);
  publisher.whole("Zarn.exe", program);
  publisher.whole("data/readme.txt",
                  "The sample game of the Zarn launcher's sample deployment.\n"
                  "data/Map.wz is published in parts; the rest is published whole.\n");
  publisher.whole("data/Base.wz", data_bytes(384 * 1024, 1));
  publisher.whole("data/Sound.wz", data_bytes(96 * 1024, 2));
  publisher.split("data/Map.wz", data_bytes(3 * SPLIT_PART_BYTES + 100 * 1024, 3));
  publisher.finish();
  fs::remove_all(folder);
  fs::rename(temp, folder);
}

void publish_sample_game(const fs::path& folder, test::StandInMirror& mirror) {
  mirror.set_manifest(read_file(folder / "manifest.json"));
  auto objects = folder / OBJECTS;
  for (const auto& entry : fs::recursive_directory_iterator(objects)) {
    if (!entry.is_regular_file()) continue;
    // <sha1>/<path>: the first component names the object, the rest its path.
    auto relative = fs::relative(entry.path(), objects).generic_string();
    auto slash = relative.find('/');
    mirror.put_object_as(relative.substr(0, slash), relative.substr(slash + 1),
                         read_file(entry.path()));
  }
}

}  // namespace zarn::sample

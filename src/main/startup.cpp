#include "main/startup.hpp"

#include <array>
#include <charconv>
#include <string>
#include <system_error>

#include "platform/environment.hpp"

namespace zarn {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// Decodes one UTF-8 sequence at `i`; gives nothing for a malformed one (overlong forms,
// surrogates and values past U+10FFFF included).
std::optional<char32_t> decode_at(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int length = 0;
  char32_t cp = 0;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4;
    cp = b0 & 0x07;
  } else {
    return std::nullopt;
  }
  if (i + static_cast<std::size_t>(length) > s.size()) return std::nullopt;
  for (int k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  constexpr std::array<char32_t, 5> smallest = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < smallest[static_cast<std::size_t>(length)] || cp > 0x10FFFF ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    return std::nullopt;
  }
  i += static_cast<std::size_t>(length);
  return cp;
}

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();)
    if (!decode_at(s, i)) return false;
  return true;
}

// Invalid sequences become U+FFFD, one per offending byte.
std::u32string decode_lossy(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    if (auto cp = decode_at(s, i)) {
      out.push_back(*cp);
    } else {
      out.push_back(REPLACEMENT);
      ++i;
    }
  }
  return out;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Trims Unicode white space from both ends of valid UTF-8.
std::string_view trim(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t next = begin;
    auto cp = decode_at(s, next);
    if (!cp || !is_white_space(*cp)) break;
    begin = next;
  }
  std::size_t end = begin;
  for (std::size_t i = begin; i < s.size();) {
    auto cp = decode_at(s, i);
    if (!cp) return s.substr(begin);
    if (!is_white_space(*cp)) end = i;
  }
  return s.substr(begin, end - begin);
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::optional<std::string> normalized_sha1(std::string_view text) {
  std::string hash(trim(text));
  for (auto& c : hash) c = ascii_lower(c);
  if (hash.size() != 40) return std::nullopt;
  for (char c : hash)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  return hash;
}

std::optional<std::uint32_t> parse_pid(std::string_view text) {
  auto digits = trim(text);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint32_t pid = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (ec != std::errc() || end != digits.data() + digits.size() || pid == 0) return std::nullopt;
  return pid;
}

std::u32string ascii_lower(std::u32string s) {
  for (auto& c : s)
    if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
  return s;
}

}  // namespace

std::optional<SelfUpdateRestart> parse_self_update_restart(std::string_view value) {
  if (!valid_utf8(value)) return std::nullopt;
  const auto text = trim(value);
  if (text.empty()) return std::nullopt;
  const auto colon = text.find(':');
  SelfUpdateRestart record;
  record.expected_sha1 = normalized_sha1(text.substr(0, colon));
  if (colon != std::string_view::npos) record.old_pid = parse_pid(text.substr(colon + 1));
  return record;
}

Result<std::optional<SelfUpdateRestart>> read_self_update_restart() {
  auto value = platform::get_env(SELF_UPDATED_VARIABLE);
  if (!value) return std::optional<SelfUpdateRestart>();
  auto record = parse_self_update_restart(*value);
  if (!record) return record;
  if (auto removed = platform::remove_env(SELF_UPDATED_VARIABLE); !removed) {
    return fail("failed to remove the environment variable `" + std::string(SELF_UPDATED_VARIABLE) +
                "`: " + removed.error());
  }
  return record;
}

void remove_update_leftovers(const std::filesystem::path& executable) {
  namespace fs = std::filesystem;
  const auto folder = executable.parent_path();
  const auto name = executable.filename().string();
  if (folder.empty() || name.empty() || !valid_utf8(name)) return;
  const std::u32string exact = ascii_lower(decode_lossy(name)) + U".old";
  const std::u32string prefix = exact + U"-";

  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const auto entry_name = ascii_lower(decode_lossy(it->path().filename().string()));
    if (entry_name != exact && !entry_name.starts_with(prefix)) continue;
    std::error_code entry_ec;
    if (fs::symlink_status(it->path(), entry_ec).type() == fs::file_type::directory) continue;
    fs::remove(it->path(), entry_ec);
  }
}

}  // namespace zarn

#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace zarn {

// A password, token, key or certificate. Its buffer is wiped when freed or replaced, it never
// grows without wiping the old buffer, and it prints as "<redacted>", so a log line or an
// error text that names it shows nothing of it.
class SecretText {
 public:
  static constexpr std::string_view REDACTED = "<redacted>";

  SecretText() = default;
  explicit SecretText(std::string_view text);
  // Takes the text and wipes the string it came in.
  static SecretText take(std::string& text);

  SecretText(const SecretText& other);
  SecretText& operator=(const SecretText& other);
  SecretText(SecretText&& other) noexcept;
  SecretText& operator=(SecretText&& other) noexcept;
  ~SecretText();

  // The text itself, for the one place that must send or store it.
  std::string_view reveal() const { return {data_.get() == nullptr ? "" : data_.get(), size_}; }
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }

  void append(std::string_view more);
  void clear();

  friend bool operator==(const SecretText& a, const SecretText& b) { return a.reveal() == b.reveal(); }
  friend std::ostream& operator<<(std::ostream& out, const SecretText&) { return out << REDACTED; }

 private:
  void reserve_wiping(std::size_t capacity);
  void release_buffer();

  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Overwrites `size` bytes in a way the compiler may not drop as a dead store.
void wipe_bytes(void* data, std::size_t size);

// Wipes a plain string over its whole capacity and leaves it empty (its buffer stays).
void wipe_string(std::string& text);

#ifdef ZARN_TEST_BUILD
// Sees every secret buffer once it is wiped, just before it is freed, so a test can check that
// nothing of the secret is left in it. An empty observer watches nothing.
using WipedBufferObserver = std::function<void(std::string_view buffer)>;
void set_wiped_buffer_observer_for_tests(WipedBufferObserver observer);
#endif

}  // namespace zarn

template <>
struct fmt::formatter<zarn::SecretText> : fmt::formatter<std::string_view> {
  auto format(const zarn::SecretText&, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(zarn::SecretText::REDACTED, ctx);
  }
};

#include "common/secret_text.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/process_state.hpp"

namespace zarn {
namespace {

#ifdef ZARN_TEST_BUILD
using ObserverSlot = ProcessWide<WipedBufferObserver>;

void report_wiped(const char* data, std::size_t size) {
  WipedBufferObserver observer;
  {
    auto slot = ObserverSlot::instance().lock();
    observer = *slot;
  }
  if (observer) observer(std::string_view(data, size));
}
#else
void report_wiped(const char*, std::size_t) {}
#endif

}  // namespace

#ifdef ZARN_TEST_BUILD
void set_wiped_buffer_observer_for_tests(WipedBufferObserver observer) {
  auto slot = ObserverSlot::instance().lock();
  *slot = std::move(observer);
}
#endif

void wipe_string(std::string& text) {
  text.resize(text.capacity());
  wipe_bytes(text.data(), text.size());
  text.clear();
}

void wipe_bytes(void* data, std::size_t size) {
  // Called through a pointer the compiler cannot see through, so the stores are never left
  // out as dead, and at memset's own speed: receive buffers of a mebibyte are wiped per reply.
  static void* (*const volatile zero)(void*, int, std::size_t) = std::memset;
  zero(data, 0, size);
}

SecretText::SecretText(std::string_view text) { append(text); }

SecretText SecretText::take(std::string& text) {
  SecretText secret(text);
  wipe_bytes(text.data(), text.size());
  text.clear();
  return secret;
}

SecretText::SecretText(const SecretText& other) { append(other.reveal()); }

SecretText& SecretText::operator=(const SecretText& other) {
  if (this != &other) {
    clear();
    append(other.reveal());
  }
  return *this;
}

SecretText::SecretText(SecretText&& other) noexcept
    : data_(std::move(other.data_)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
  if (this != &other) {
    release_buffer();
    data_ = std::move(other.data_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

SecretText::~SecretText() { release_buffer(); }

void SecretText::release_buffer() {
  if (!data_) return;
  wipe_bytes(data_.get(), capacity_);
  report_wiped(data_.get(), capacity_);
  data_.reset();
  size_ = 0;
  capacity_ = 0;
}

void SecretText::reserve_wiping(std::size_t capacity) {
  if (capacity <= capacity_) return;
  auto grown = std::make_unique<char[]>(capacity);
  const std::size_t kept = size_;
  if (kept > 0) std::memcpy(grown.get(), data_.get(), kept);
  release_buffer();
  data_ = std::move(grown);
  size_ = kept;
  capacity_ = capacity;
}

void SecretText::append(std::string_view more) {
  if (more.empty()) return;
  if (size_ + more.size() > capacity_) reserve_wiping(std::max(size_ + more.size(), capacity_ * 2));
  std::memcpy(data_.get() + size_, more.data(), more.size());
  size_ += more.size();
}

void SecretText::clear() {
  if (data_) wipe_bytes(data_.get(), capacity_);
  size_ = 0;
}

}  // namespace zarn

#include "common/secret_text.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zarn {

void wipe_bytes(void* data, std::size_t size) {
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) p[i] = 0;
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
    if (data_) wipe_bytes(data_.get(), capacity_);
    data_ = std::move(other.data_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

SecretText::~SecretText() {
  if (data_) wipe_bytes(data_.get(), capacity_);
}

void SecretText::reserve_wiping(std::size_t capacity) {
  if (capacity <= capacity_) return;
  auto grown = std::make_unique<char[]>(capacity);
  if (size_ > 0) std::memcpy(grown.get(), data_.get(), size_);
  if (data_) wipe_bytes(data_.get(), capacity_);
  data_ = std::move(grown);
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

#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace zarn {

// Emptied strings kept with their room for the next user: memory already touched costs no page
// faults when it is filled again. Not locked; its owner keeps it behind its own lock.
class SpareStrings {
 public:
  SpareStrings(std::size_t least_room, std::size_t most_kept)
      : least_room_(least_room), most_kept_(most_kept) {}

  // A kept string, empty, or a new one when none is kept.
  std::string take() {
    if (kept_.empty()) return {};
    std::string text = std::move(kept_.back());
    kept_.pop_back();
    return text;
  }

  // Kept only if it has grown to the least room and there is a place left.
  void keep(std::string text) {
    if (text.capacity() < least_room_ || kept_.size() >= most_kept_) return;
    text.clear();
    kept_.push_back(std::move(text));
  }

 private:
  std::size_t least_room_;
  std::size_t most_kept_;
  std::vector<std::string> kept_;
};

}  // namespace zarn

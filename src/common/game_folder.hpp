#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zarn {

// The game folder the player chose, as UTF-8 text the way the page and the launcher's config
// name it. Every file of the game is reached from here.
class GameFolder {
 public:
  GameFolder() = default;
  explicit GameFolder(std::string text) : text_(std::move(text)) {}

  const std::string& text() const { return text_; }
  std::filesystem::path path() const { return std::filesystem::path(text_); }
  // A file or folder inside the game folder.
  std::filesystem::path operator/(std::string_view relative) const { return path() / relative; }
  bool empty() const { return text_.empty(); }

  friend bool operator==(const GameFolder&, const GameFolder&) = default;

 private:
  std::string text_;
};

}  // namespace zarn

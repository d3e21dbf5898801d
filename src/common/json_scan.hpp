#pragma once

// A quick reader for the JSON texts the launcher meets every day: objects, arrays, strings,
// integers and literals. It hands a handler the same calls nlohmann's SAX parser would, for
// every text it takes, and takes only texts it is sure nlohmann reads without an error; for
// anything else (a float, an integer past 64 bits, any syntax error or doubt) it answers
// `Unsure` and leaves the text to nlohmann, whose readings and error texts stay the reference.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace zarn::json::scan {

enum class Outcome {
  Read,     // the whole text, every call handed on
  Refused,  // the handler refused a call; the text itself is fine
  Unsure,   // nothing to conclude: read the text with nlohmann instead
};

// A handler that takes every call and keeps nothing: to learn whether a text can be read.
struct Checking {
  static constexpr bool BUILDS = false;
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(std::int64_t) { return true; }
  bool number_unsigned(std::uint64_t) { return true; }
  bool string(std::string&) { return true; }
  bool key(std::string&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
};

// Handler: the SAX calls above; `Handler::BUILDS` false skips building the strings.
template <class Handler>
class Scanner {
 public:
  Scanner(std::string_view text, Handler& handler)
      : p_(text.data()), end_(text.data() + text.size()), handler_(handler) {}

  Outcome run() {
    static constexpr std::size_t NO_COUNT = static_cast<std::size_t>(-1);
    enum class Next { Value, Key, After };
    Next next = Next::Value;
    skip_blanks();
    for (;;) {
      switch (next) {
        case Next::Value: {
          if (p_ == end_) return Outcome::Unsure;
          const char c = *p_;
          if (c == '{' || c == '[') {
            const bool object = c == '{';
            ++p_;
            if (!(object ? handler_.start_object(NO_COUNT) : handler_.start_array(NO_COUNT)))
              return Outcome::Refused;
            skip_blanks();
            if (p_ != end_ && *p_ == (object ? '}' : ']')) {
              ++p_;
              if (!(object ? handler_.end_object() : handler_.end_array())) return Outcome::Refused;
              next = Next::After;
              break;
            }
            // The handler refuses deep nesting itself; a checking pass only bounds its stack.
            if (open_.size() > static_cast<std::size_t>(MAX_DEPTH)) return Outcome::Unsure;
            open_.push_back(object);
            next = object ? Next::Key : Next::Value;
            break;
          }
          Outcome scalar = this->scalar(c);
          if (scalar != Outcome::Read) return scalar;
          next = Next::After;
          break;
        }
        case Next::Key: {
          if (p_ == end_ || *p_ != '"' || !string()) return Outcome::Unsure;
          if (!handler_.key(text_)) return Outcome::Refused;
          skip_blanks();
          if (p_ == end_ || *p_ != ':') return Outcome::Unsure;
          ++p_;
          skip_blanks();
          next = Next::Value;
          break;
        }
        case Next::After: {
          skip_blanks();
          if (open_.empty()) return p_ == end_ ? Outcome::Read : Outcome::Unsure;
          if (p_ == end_) return Outcome::Unsure;
          const bool object = open_.back();
          if (*p_ == ',') {
            ++p_;
            skip_blanks();
            next = object ? Next::Key : Next::Value;
            break;
          }
          if (*p_ != (object ? '}' : ']')) return Outcome::Unsure;
          ++p_;
          open_.pop_back();
          if (!(object ? handler_.end_object() : handler_.end_array())) return Outcome::Refused;
          break;
        }
      }
    }
  }

 private:
  Outcome scalar(char c) {
    bool handed = true;
    if (c == '"') {
      if (!string()) return Outcome::Unsure;
      handed = handler_.string(text_);
    } else if (c == 't' || c == 'f' || c == 'n') {
      std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
      if (static_cast<std::size_t>(end_ - p_) < word.size() ||
          std::string_view(p_, word.size()) != word)
        return Outcome::Unsure;
      p_ += word.size();
      handed = c == 'n' ? handler_.null() : handler_.boolean(c == 't');
    } else if (c == '-' || is_digit(c)) {
      return integer();
    } else {
      return Outcome::Unsure;
    }
    return handed ? Outcome::Read : Outcome::Refused;
  }

  // An integer as nlohmann types it: unsigned without a sign, signed with one. A fraction, an
  // exponent or a value past 64 bits is a float there, and left to it.
  Outcome integer() {
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_ || !is_digit(*p_)) return Outcome::Unsure;
    std::uint64_t value = 0;
    if (*p_ == '0') {
      ++p_;
    } else {
      for (; p_ != end_ && is_digit(*p_); ++p_) {
        auto digit = static_cast<std::uint64_t>(*p_ - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
          return Outcome::Unsure;
        value = value * 10 + digit;
      }
    }
    if (p_ != end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E' || is_digit(*p_)))
      return Outcome::Unsure;
    bool handed = false;
    if (!negative) {
      handed = handler_.number_unsigned(value);
    } else {
      constexpr auto LEAST =
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
      if (value > LEAST) return Outcome::Unsure;
      handed = handler_.number_integer(value == LEAST ? std::numeric_limits<std::int64_t>::min()
                                                      : -static_cast<std::int64_t>(value));
    }
    return handed ? Outcome::Read : Outcome::Refused;
  }

  // The string that starts at the quote under p_, into text_ when the handler builds: false
  // when it is not one nlohmann would take.
  bool string() {
    ++p_;
    if constexpr (Handler::BUILDS) text_.clear();
    for (;;) {
      const char* run = p_;
      skip_plain();
      if constexpr (Handler::BUILDS) text_.append(run, p_);
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c == '\\') {
        if (!escape()) return false;
      } else if (c >= 0x80) {
        if (!utf8_sequence()) return false;
      } else {
        return false;  // a control character
      }
    }
  }

  bool escape() {
    ++p_;
    if (p_ == end_) return false;
    const char c = *p_++;
    if (c == 'u') return unicode_escape();
    // The escaped letters and what each stands for, at the same places.
    constexpr std::string_view LETTERS = "\"\\/bfnrt";
    constexpr std::string_view MEANINGS = "\"\\/\b\f\n\r\t";
    const auto at = LETTERS.find(c);
    if (at == std::string_view::npos) return false;
    const char plain = MEANINGS[at];
    if constexpr (Handler::BUILDS) text_.push_back(plain);
    return true;
  }

  // After "\u": four hex digits, and for a high surrogate the low one's escape after it.
  bool unicode_escape() {
    auto first = hex4();
    if (first < 0) return false;
    auto code = static_cast<std::uint32_t>(first);
    if (code >= 0xDC00 && code <= 0xDFFF) return false;
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
      p_ += 2;
      auto second = hex4();
      if (second < 0xDC00 || second > 0xDFFF) return false;
      code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<std::uint32_t>(second) - 0xDC00);
    }
    if constexpr (Handler::BUILDS) append_utf8(code);
    return true;
  }

  int hex4() {
    if (end_ - p_ < 4) return -1;
    int value = 0;
    for (int i = 0; i < 4; ++i) {
      char c = *p_++;
      int digit = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
      if (digit < 0) return -1;
      value = value * 16 + digit;
    }
    return value;
  }

  void append_utf8(std::uint32_t code) {
    if (code < 0x80) {
      text_.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      text_.push_back(static_cast<char>(0xC0 | (code >> 6)));
      text_.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      text_.push_back(static_cast<char>(0xE0 | (code >> 12)));
      text_.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      text_.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      text_.push_back(static_cast<char>(0xF0 | (code >> 18)));
      text_.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      text_.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      text_.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }

  // One well-formed UTF-8 sequence of two to four bytes, the ranges nlohmann accepts.
  bool utf8_sequence() {
    const auto lead = static_cast<unsigned char>(*p_);
    unsigned char low = 0x80, high = 0xBF;
    std::size_t continuation = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      continuation = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      continuation = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      continuation = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (static_cast<std::size_t>(end_ - p_) < continuation + 1) return false;
    for (std::size_t i = 1; i <= continuation; ++i) {
      const auto byte = static_cast<unsigned char>(p_[i]);
      if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xBF)) return false;
    }
    if constexpr (Handler::BUILDS) text_.append(p_, continuation + 1);
    p_ += continuation + 1;
    return true;
  }

  // Past the bytes a string holds as they stand: eight at a time while none of them is a quote,
  // a backslash, a control character or part of a multi-byte sequence.
  void skip_plain() {
    constexpr std::uint64_t ONES = 0x0101010101010101ULL;
    constexpr std::uint64_t HIGH = 0x8080808080808080ULL;
    auto has_zero = [](std::uint64_t v) { return ((v - ONES) & ~v & HIGH) != 0; };
    while (end_ - p_ >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p_, 8);
      if ((word & HIGH) != 0 || has_zero(word ^ (ONES * '"')) || has_zero(word ^ (ONES * '\\')) ||
          (((word - ONES * 0x20) & ~word & HIGH) != 0))
        break;
      p_ += 8;
    }
    while (p_ != end_ && is_plain(static_cast<unsigned char>(*p_))) ++p_;
  }

  void skip_blanks() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }
  // Bytes a string holds as they stand.
  static bool is_plain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

  const char* p_;
  const char* end_;
  Handler& handler_;
  std::string text_;
  std::vector<bool> open_;  // the open containers, innermost last: true for an object
};

// Reads `text` through `handler` when it is sure it can, else answers Unsure and hands nothing
// on: the text is looked over once before any call reaches the handler.
template <class Handler>
Outcome read_checked(std::string_view text, Handler& handler) {
  Checking checking;
  if (Scanner<Checking>(text, checking).run() != Outcome::Read) return Outcome::Unsure;
  return Scanner<Handler>(text, handler).run();
}

}  // namespace zarn::json::scan

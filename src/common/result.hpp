#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace zarn {

// What kind of failure an error is, for the callers that must branch on it; the text is what
// users and the front end see.
enum class ErrorKind {
  Other,
  Cancelled,  // the player or the program called the work off
  Io,         // a file or folder could not be read or written
  Http,       // the network or the server failed the exchange
  Refused,    // the input or the state does not allow the operation
};

// An error text with its kind. It is the text itself (a string), so everything that shows,
// compares or extends an error keeps working on it unchanged.
class Error : public std::string {
 public:
  Error() = default;
  Error(std::string text, ErrorKind kind = ErrorKind::Other)  // NOLINT(google-explicit-constructor)
      : std::string(std::move(text)), kind_(kind) {}
  Error(const char* text) : std::string(text) {}  // NOLINT(google-explicit-constructor)

  ErrorKind kind() const { return kind_; }
  bool is(ErrorKind kind) const { return kind_ == kind; }
  const std::string& text() const { return *this; }

  // The same failure with context around its text. A text built with `+` is a new error of
  // kind Other; this keeps the kind, so a cancel stays a cancel however many prefixes it
  // gathers on its way up.
  [[nodiscard]] Error with_context(std::string_view before, std::string_view after = {}) const& {
    return Error(*this).with_context(before, after);
  }
  [[nodiscard]] Error with_context(std::string_view before, std::string_view after = {}) && {
    insert(0, before);
    append(after);
    return std::move(*this);
  }

 private:
  ErrorKind kind_ = ErrorKind::Other;
};

// Fallible operations answer either their value or the error for the user or the front end.
template <class T>
using Result = std::expected<T, Error>;

using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string text) { return std::unexpected<Error>(Error(std::move(text))); }
inline std::unexpected<Error> fail(ErrorKind kind, std::string text) {
  return std::unexpected<Error>(Error(std::move(text), kind));
}
// Passes an error on with its kind.
inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }
inline std::unexpected<Error> fail(const char* text) { return fail(std::string(text)); }

}  // namespace zarn

// Propagates the error of an expression returning std::expected, otherwise yields its value.
#define ZARN_TRY(expr)                                                      \
  __extension__({                                                          \
    auto&& zarn_try_result_ = (expr);                                       \
    if (!zarn_try_result_) return std::unexpected(std::move(zarn_try_result_).error()); \
    std::move(zarn_try_result_).value();                                    \
  })

#define ZARN_TRY_VOID(expr)                                                 \
  do {                                                                      \
    auto&& zarn_try_result_ = (expr);                                       \
    if (!zarn_try_result_) return std::unexpected(std::move(zarn_try_result_).error()); \
  } while (0)

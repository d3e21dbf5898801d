#pragma once

#include <expected>
#include <string>
#include <utility>

namespace zarn {

// Fallible operations answer either their value or a text for the user or the front end.
template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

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

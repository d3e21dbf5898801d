#pragma once

#include <cstdint>
#include <string_view>

namespace zarn::tunnel::protocol {

enum class ProtocolErrorKind : std::uint8_t {
  FrameTooShort,       // value: bytes needed (4)
  EmptyFrame,          // value: declared length (0), bound: largest payload
  FrameTooLarge,       // value: declared length, bound: largest payload
  LengthMismatch,      // value: declared length, bound: bytes following the prefix
  BadMagic,            //
  UnsupportedVersion,  // value: the version byte read
  UnexpectedEnd,       // value: bytes needed
  InvalidLength,       // field: the field's name
  InvalidField,        // field: the field's name
};

// What went wrong with a buffer or a field. It has no text: callers turn it into their own
// error at the call site.
struct ProtocolError {
  ProtocolErrorKind kind;
  std::uint64_t value = 0;
  std::uint64_t bound = 0;
  std::string_view field;
  friend bool operator==(const ProtocolError&, const ProtocolError&) = default;
};

}  // namespace zarn::tunnel::protocol

#pragma once
// The failure value of every reader of binary packets and media payload headers.
#include <cstdint>
#include <expected>
#include <string>
#include <variant>

namespace zv::messages {

struct WireError {
  // The message is shorter than the variant needs.
  struct TooShort {
    std::uint64_t expected;
    std::uint64_t actual;
    friend bool operator==(const TooShort&, const TooShort&) = default;
  };
  // The first byte names no variant of the family.
  struct UnknownTag {
    std::uint8_t tag;
    friend bool operator==(const UnknownTag&, const UnknownTag&) = default;
  };
  // A text field holds bytes that are not UTF-8.
  struct InvalidUtf8 {
    friend bool operator==(const InvalidUtf8&, const InvalidUtf8&) = default;
  };

  std::variant<TooShort, UnknownTag, InvalidUtf8> kind;

  // "packet too short: expected at least {} bytes, got {}", "unknown packet tag: 0x{:02x}" or
  // "invalid utf8 payload".
  std::string to_string() const;

  friend bool operator==(const WireError&, const WireError&) = default;
};

template <class T>
using WireResult = std::expected<T, WireError>;

}  // namespace zv::messages

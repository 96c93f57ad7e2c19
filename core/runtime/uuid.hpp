#pragma once
// 128-bit identifiers of devices, users and sessions.
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/runtime/error.hpp"

namespace zv {

class Uuid {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  // The nil UUID (all zero).
  constexpr Uuid() = default;
  constexpr explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

  // Reads the hyphenated form (8-4-4-4-12 hex digits), the simple form (32 hex digits), the hyphenated
  // form in braces, or the hyphenated form after "urn:uuid:" (prefix in any case); hex digits in either
  // case. Nothing else is accepted, white space included. The error text is "UUID parsing failed: " and
  // one reason: "invalid character: found `{c}` at {n}" (n counts characters from 1 in the whole text),
  // "invalid length: found {n}" (characters of the text without braces or prefix), "invalid group count:
  // expected 5, found {n}" or "invalid group length in group {g}: expected {e}, found {n}" (g from 1).
  static Result<Uuid> parse(std::string_view text);

  // A random (version 4, RFC 9562 variant) UUID from the secure random source.
  static Uuid new_v4();

  constexpr const Bytes& bytes() const { return bytes_; }
  constexpr bool is_nil() const { return bytes_ == Bytes{}; }

  // The 36-character lower-case hyphenated form.
  std::string to_string() const;

  friend constexpr auto operator<=>(const Uuid&, const Uuid&) = default;

 private:
  Bytes bytes_{};
};

}  // namespace zv

template <>
struct std::hash<zv::Uuid> {
  std::size_t operator()(const zv::Uuid& id) const noexcept;
};

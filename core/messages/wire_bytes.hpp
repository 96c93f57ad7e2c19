#pragma once
// Internal to the packet codecs: little-endian writing and bounded reading of packet fields.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/messages/wire_error.hpp"

namespace zv::messages::wire {

using Bytes = std::span<const std::uint8_t>;

// Bytes taken by a text field's count.
inline constexpr std::size_t kTextCountBytes = 4;

// Visitor built from lambdas, for std::visit over a packet family.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Spelled out for clang, which deduces aggregate bases only from version 17 on.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// A buffer reserved for `reserve` bytes that holds the tag byte.
std::vector<std::uint8_t> tagged(std::uint8_t tag, std::size_t reserve);

inline void put_u8(std::vector<std::uint8_t>& out, std::uint8_t v) { out.push_back(v); }
inline void put_flag(std::vector<std::uint8_t>& out, bool v) { out.push_back(v ? 1 : 0); }
void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v);
void put_i16(std::vector<std::uint8_t>& out, std::int16_t v);
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v);
void put_u64(std::vector<std::uint8_t>& out, std::uint64_t v);

// A tag byte followed by a text field, in a buffer reserved for `reserve` bytes or the packet's size.
std::vector<std::uint8_t> tagged_text(std::uint8_t tag, std::string_view text, std::size_t reserve);

// Readers at a fixed offset; the caller has checked the length with `need` first.
inline std::uint8_t get_u8(Bytes b, std::size_t at) { return b[at]; }
inline bool get_flag(Bytes b, std::size_t at) { return b[at] != 0; }
std::uint16_t get_u16(Bytes b, std::size_t at);
std::int16_t get_i16(Bytes b, std::size_t at);
std::uint32_t get_u32(Bytes b, std::size_t at);
std::uint64_t get_u64(Bytes b, std::size_t at);

// TooShort when `b` holds fewer than `length` bytes.
WireResult<void> need(Bytes b, std::uint64_t length);

// The text field that starts at offset 1 (after the tag), copied out, checked for length and UTF-8.
WireResult<std::string> get_text(Bytes b);

// UnknownTag for the first byte of `message`.
inline std::unexpected<WireError> unknown_tag(Bytes message) {
  return std::unexpected(WireError{WireError::UnknownTag{message[0]}});
}

// The packet that `read` builds, once `message` is known to hold `length` bytes.
template <class Packet, class Read>
WireResult<Packet> fixed(Bytes message, std::size_t length, Read read) {
  if (auto ok = need(message, length); !ok) return std::unexpected(ok.error());
  return Packet{read()};
}

// The packet holding text variant `Variant` read from `message`.
template <class Packet, class Variant>
WireResult<Packet> text_variant(Bytes message) {
  auto text = get_text(message);
  if (!text) return std::unexpected(text.error());
  return Packet{Variant{std::move(*text)}};
}

}  // namespace zv::messages::wire

#include "core/messages/wire_bytes.hpp"

#include <algorithm>
#include <limits>

#include "core/runtime/text.hpp"

namespace zv::messages::wire {
namespace {

template <class T>
void put_le(std::vector<std::uint8_t>& out, T v) {
  for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

template <class T>
T get_le(Bytes b, std::size_t at) {
  T v = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(static_cast<T>(b[at + i]) << (8 * i));
  return v;
}

// The longest prefix of `text` that a u32 count can describe, cut at a character boundary so that the
// receiver still reads valid UTF-8. Only texts beyond 4 GiB are cut.
std::string_view representable(std::string_view text) {
  constexpr std::size_t kMax = std::numeric_limits<std::uint32_t>::max();
  if (text.size() <= kMax) return text;
  std::size_t cut = kMax;
  while (cut > 0 && (static_cast<std::uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

}  // namespace

std::vector<std::uint8_t> tagged(std::uint8_t tag, std::size_t reserve) {
  std::vector<std::uint8_t> out;
  out.reserve(reserve);
  out.push_back(tag);
  return out;
}

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) { put_le(out, v); }
void put_i16(std::vector<std::uint8_t>& out, std::int16_t v) { put_le(out, static_cast<std::uint16_t>(v)); }
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) { put_le(out, v); }
void put_u64(std::vector<std::uint8_t>& out, std::uint64_t v) { put_le(out, v); }

std::vector<std::uint8_t> tagged_text(std::uint8_t tag, std::string_view text, std::size_t reserve) {
  const std::string_view body = representable(text);
  std::vector<std::uint8_t> out;
  out.reserve(std::max(reserve, 1 + kTextCountBytes + body.size()));
  put_u8(out, tag);
  put_u32(out, static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::uint16_t get_u16(Bytes b, std::size_t at) { return get_le<std::uint16_t>(b, at); }
std::int16_t get_i16(Bytes b, std::size_t at) { return static_cast<std::int16_t>(get_le<std::uint16_t>(b, at)); }
std::uint32_t get_u32(Bytes b, std::size_t at) { return get_le<std::uint32_t>(b, at); }
std::uint64_t get_u64(Bytes b, std::size_t at) { return get_le<std::uint64_t>(b, at); }

WireResult<void> need(Bytes b, std::uint64_t length) {
  if (b.size() < length) return std::unexpected(WireError{WireError::TooShort{length, b.size()}});
  return {};
}

WireResult<std::string> get_text(Bytes b) {
  constexpr std::size_t kHead = 1 + kTextCountBytes;
  if (auto ok = need(b, kHead); !ok) return std::unexpected(ok.error());
  // In 64 bits, so that a count near 2^32 cannot wrap.
  const std::uint64_t n = get_u32(b, 1);
  if (auto ok = need(b, kHead + n); !ok) return std::unexpected(ok.error());
  const std::string_view text(reinterpret_cast<const char*>(b.data() + kHead), static_cast<std::size_t>(n));
  if (!zv::text::is_valid_utf8(text)) return std::unexpected(WireError{WireError::InvalidUtf8{}});
  return std::string(text);
}

}  // namespace zv::messages::wire

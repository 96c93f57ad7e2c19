#include "core/runtime/uuid.hpp"

#include <array>
#include <cstring>
#include <optional>
#include <fmt/format.h>
#include <string_view>

#include "core/runtime/random.hpp"
#include "core/runtime/text.hpp"

namespace zv {
namespace {

constexpr std::size_t kGroupLengths[5] = {8, 4, 4, 4, 12};
constexpr std::string_view kUrnPrefix = "urn:uuid:";

std::unexpected<Error> parse_error(std::string_view reason) {
  return fail(fmt::format("UUID parsing failed: {}", reason));
}

constexpr std::int8_t kNotHex = -1;

constexpr std::array<std::int8_t, 256> kHexValues = [] {
  std::array<std::int8_t, 256> table{};
  table.fill(kNotHex);
  for (int c = 0; c < 10; ++c) table['0' + c] = static_cast<std::int8_t>(c);
  for (int c = 0; c < 6; ++c) {
    table['a' + c] = static_cast<std::int8_t>(10 + c);
    table['A' + c] = static_cast<std::int8_t>(10 + c);
  }
  return table;
}();

int hex_value(char c) { return kHexValues[static_cast<std::uint8_t>(c)]; }

// The 16 bytes of 32 hex digits read from text at the given positions, none when one is no hex digit.
std::optional<Uuid> from_digits(std::string_view text, const std::array<std::uint8_t, 32>& at) {
  Uuid::Bytes bytes;
  int seen = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    const int high = hex_value(text[at[2 * i]]);
    const int low = hex_value(text[at[2 * i + 1]]);
    seen |= high | low;
    bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  if (seen < 0) return std::nullopt;
  return Uuid(bytes);
}

constexpr std::array<std::uint8_t, 32> positions(bool hyphenated) {
  std::array<std::uint8_t, 32> at{};
  std::uint8_t pos = 0;
  for (std::size_t i = 0; i < 32; ++i, ++pos) {
    if (hyphenated && (pos == 8 || pos == 13 || pos == 18 || pos == 23)) ++pos;
    at[i] = pos;
  }
  return at;
}

constexpr std::array<std::uint8_t, 32> kHyphenated = positions(true);
constexpr std::array<std::uint8_t, 32> kSimple = positions(false);

// The two forms that records carry, read without the general walk; none for anything else (which the general
// walk then reads or refuses with its reason).
std::optional<Uuid> parse_common_form(std::string_view text) {
  if (text.size() == 36 && text[8] == '-' && text[13] == '-' && text[18] == '-' && text[23] == '-')
    return from_digits(text, kHyphenated);
  if (text.size() == 32) return from_digits(text, kSimple);
  return std::nullopt;
}

// `body` is the text without braces or prefix, found after `offset` characters of the whole text;
// `hyphens_required` is set for the braced and prefixed forms, which hold only the hyphenated form.
Result<Uuid> parse_body(std::string_view body, std::size_t offset, bool hyphens_required) {
  // Characters first, so that a stray character is named even when the length is also wrong.
  std::size_t position = offset;
  std::size_t hyphen_count = 0;
  for (std::size_t pos = 0; pos < body.size(); ++position) {
    const std::string_view ch = text::take_chars(body.substr(pos), 1);
    if (ch.size() == 1 && ch[0] == '-') {
      ++hyphen_count;
    } else if (ch.size() != 1 || hex_value(ch[0]) < 0) {
      return parse_error(fmt::format("invalid character: found `{}` at {}", text::utf8_lossy(ch), position + 1));
    }
    pos += ch.size();
  }

  std::string digits;
  if (hyphen_count == 0 && !hyphens_required) {
    if (body.size() != 32) return parse_error(fmt::format("invalid length: found {}", body.size()));
    digits = body;
  } else {
    if (hyphen_count != 4)
      return parse_error(fmt::format("invalid group count: expected 5, found {}", hyphen_count + 1));
    std::size_t start = 0;
    for (std::size_t g = 0; g < 5; ++g) {
      const std::size_t end = g < 4 ? body.find('-', start) : body.size();
      if (end - start != kGroupLengths[g])
        return parse_error(fmt::format("invalid group length in group {}: expected {}, found {}", g + 1,
                                       kGroupLengths[g], end - start));
      digits.append(body.substr(start, end - start));
      start = end + 1;
    }
  }

  Uuid::Bytes bytes;
  for (std::size_t i = 0; i < 16; ++i)
    bytes[i] = static_cast<std::uint8_t>(hex_value(digits[2 * i]) << 4 | hex_value(digits[2 * i + 1]));
  return Uuid(bytes);
}

}  // namespace

Result<Uuid> Uuid::parse(std::string_view text) {
  if (auto common = parse_common_form(text)) return *common;
  if (text.size() >= kUrnPrefix.size() && text::equals_ascii_nocase(text.substr(0, kUrnPrefix.size()), kUrnPrefix))
    return parse_body(text.substr(kUrnPrefix.size()), kUrnPrefix.size(), true);
  if (text.size() >= 2 && text.front() == '{' && text.back() == '}')
    return parse_body(text.substr(1, text.size() - 2), 1, true);
  return parse_body(text, 0, false);
}

Uuid Uuid::new_v4() {
  Bytes bytes;
  random::fill(bytes);
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  return Uuid(bytes);
}

std::string Uuid::to_string() const {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(36, '-');
  for (std::size_t i = 0; i < 16; ++i) {
    out[kHyphenated[2 * i]] = kHex[bytes_[i] >> 4];
    out[kHyphenated[2 * i + 1]] = kHex[bytes_[i] & 0x0F];
  }
  return out;
}

}  // namespace zv

std::size_t std::hash<zv::Uuid>::operator()(const zv::Uuid& id) const noexcept {
  // The bytes are random or fixed identifiers: folding the two halves spreads them well enough.
  std::uint64_t halves[2];
  std::memcpy(halves, id.bytes().data(), sizeof halves);
  return std::hash<std::uint64_t>{}(halves[0] ^ (halves[1] * 0x9E3779B97F4A7C15ull));
}

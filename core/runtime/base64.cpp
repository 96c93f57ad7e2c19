#include "core/runtime/base64.hpp"

#include <array>
#include <fmt/format.h>

namespace zv::base64 {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> kValues = [] {
  std::array<std::uint8_t, 256> table{};
  table.fill(kInvalid);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    table[static_cast<std::uint8_t>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  return table;
}();

std::unexpected<Error> invalid(std::string_view reason) {
  return fail(fmt::format("invalid base64: {}", reason));
}

std::string describe(char c) {
  const auto byte = static_cast<std::uint8_t>(c);
  if (byte >= 0x21 && byte <= 0x7E) return fmt::format("`{}`", c);
  return fmt::format("byte 0x{:02x}", byte);
}

}  // namespace

std::string encode(std::span<const std::uint8_t> data) {
  std::string out((data.size() + 2) / 3 * 4, '\0');
  char* dst = out.data();
  const std::uint8_t* src = data.data();
  const std::size_t whole = data.size() / 3 * 3;
  for (std::size_t i = 0; i < whole; i += 3, dst += 4) {
    const std::uint32_t n = (std::uint32_t{src[i]} << 16) | (std::uint32_t{src[i + 1]} << 8) | src[i + 2];
    dst[0] = kAlphabet[n >> 18];
    dst[1] = kAlphabet[(n >> 12) & 63];
    dst[2] = kAlphabet[(n >> 6) & 63];
    dst[3] = kAlphabet[n & 63];
  }
  const std::size_t rest = data.size() - whole;
  if (rest > 0) {
    const std::uint32_t n = (std::uint32_t{src[whole]} << 16) | (rest == 2 ? std::uint32_t{src[whole + 1]} << 8 : 0);
    dst[0] = kAlphabet[n >> 18];
    dst[1] = kAlphabet[(n >> 12) & 63];
    dst[2] = rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    dst[3] = '=';
  }
  return out;
}

Result<std::vector<std::uint8_t>> decode(std::string_view text) {
  if (text.size() % 4 != 0)
    return invalid(fmt::format("length {} is not a multiple of 4", text.size()));
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  const std::size_t data_chars = text.size() - padding;
  const auto value = [&](std::size_t i) { return kValues[static_cast<std::uint8_t>(text[i])]; };
  // The first character that is not of the alphabet, in text order.
  const auto refuse_from = [&](std::size_t from) {
    std::size_t i = from;
    while (value(i) != kInvalid) ++i;
    if (text[i] == '=') return invalid(fmt::format("padding at {} before the end", i));
    return invalid(fmt::format("invalid character {} at {}", describe(text[i]), i));
  };

  std::vector<std::uint8_t> out(text.size() / 4 * 3 - padding);
  std::uint8_t* dst = out.data();
  const std::size_t whole = data_chars / 4 * 4;
  for (std::size_t i = 0; i < whole; i += 4, dst += 3) {
    const std::uint32_t a = value(i), b = value(i + 1), c = value(i + 2), d = value(i + 3);
    // kInvalid is the only value with its top bit set.
    if ((a | b | c | d) & 0x80) return refuse_from(i);
    const std::uint32_t n = (a << 18) | (b << 12) | (c << 6) | d;
    dst[0] = static_cast<std::uint8_t>(n >> 16);
    dst[1] = static_cast<std::uint8_t>(n >> 8);
    dst[2] = static_cast<std::uint8_t>(n);
  }
  // Two or three characters before the padding: one or two bytes, and bits that must be zero.
  if (whole < data_chars) {
    std::uint32_t acc = 0;
    for (std::size_t i = whole; i < data_chars; ++i) {
      const std::uint8_t v = value(i);
      if (v == kInvalid) return refuse_from(i);
      acc = (acc << 6) | v;
    }
    const std::size_t bits = (data_chars - whole) * 6;
    const std::size_t bytes = bits / 8;
    if (acc & ((1u << (bits % 8)) - 1)) return invalid(fmt::format("non-zero unused bits at {}", data_chars - 1));
    acc >>= bits % 8;
    for (std::size_t k = 0; k < bytes; ++k) dst[k] = static_cast<std::uint8_t>(acc >> (8 * (bytes - 1 - k)));
  }
  return out;
}

}  // namespace zv::base64

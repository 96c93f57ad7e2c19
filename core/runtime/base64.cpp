#include "core/runtime/base64.hpp"
#include "core/runtime/base64_kernels.hpp"

#include <array>
#include <bit>
#include <cstring>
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

// The two characters of every 12-bit group: three input bytes are two lookups.
using CharPair = std::array<char, 2>;
constexpr std::array<CharPair, 4096> kPairs = [] {
  std::array<CharPair, 4096> table{};
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = {kAlphabet[i >> 6], kAlphabet[i & 63]};
  return table;
}();

// The value of a character already shifted to its place among the four of a group, so that a group is four
// lookups or-ed together; a character outside the alphabet sets the top bit.
constexpr std::uint32_t kBad = 0x80000000u;
using Shifted = std::array<std::uint32_t, 256>;
constexpr std::array<Shifted, 4> kShifted = [] {
  std::array<Shifted, 4> tables{};
  for (int place = 0; place < 4; ++place) {
    for (std::size_t c = 0; c < 256; ++c) {
      const std::uint8_t v = kValues[c];
      tables[place][c] = v == kInvalid ? kBad : std::uint32_t{v} << (18 - 6 * place);
    }
  }
  return tables;
}();

std::uint32_t group_of(const char* p) {
  return kShifted[0][static_cast<std::uint8_t>(p[0])] | kShifted[1][static_cast<std::uint8_t>(p[1])] |
         kShifted[2][static_cast<std::uint8_t>(p[2])] | kShifted[3][static_cast<std::uint8_t>(p[3])];
}

std::uint64_t load_big_endian(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return std::endian::native == std::endian::little ? __builtin_bswap64(v) : v;
}

void put_pair(char* dst, std::uint32_t twelve_bits) { std::memcpy(dst, kPairs[twelve_bits].data(), 2); }

std::unexpected<Error> invalid(std::string_view reason) {
  return fail(fmt::format("invalid base64: {}", reason));
}

std::string describe(char c) {
  const auto byte = static_cast<std::uint8_t>(c);
  if (byte >= 0x21 && byte <= 0x7E) return fmt::format("`{}`", c);
  return fmt::format("byte 0x{:02x}", byte);
}

const detail::Kernel* fastest_kernel() {
  static const detail::Kernel* const kernel = [] {
    const auto kernels = detail::vector_kernels();
    return kernels.empty() ? nullptr : &kernels.front();
  }();
  return kernel;
}

}  // namespace

namespace detail {

std::span<const Kernel> vector_kernels() {
  static const std::vector<Kernel> kernels = [] {
    std::vector<Kernel> found;
    for (const Kernel* kernel : {avx512_kernel(), avx2_kernel()}) {
      if (kernel) found.push_back(*kernel);
    }
    return found;
  }();
  return kernels;
}

}  // namespace detail

std::string encode(std::span<const std::uint8_t> data) { return detail::encode_with(fastest_kernel(), data); }

void encode_into(std::span<const std::uint8_t> data, char* out) { detail::encode_into(fastest_kernel(), data, out); }

Result<std::vector<std::uint8_t>> decode(std::string_view text) { return detail::decode_with(fastest_kernel(), text); }

Result<std::string> decode_to_string(std::string_view text) {
  return detail::decode_text_with(fastest_kernel(), text);
}

namespace detail {

// Writes the encoded_size(data.size()) characters of data's encoding to dst.
void encode_into(const Kernel* kernel, std::span<const std::uint8_t> data, char* dst) {
  const std::uint8_t* src = data.data();
  const std::size_t whole = data.size() / 3 * 3;
  std::size_t i = kernel ? kernel->encode(src, whole, dst) : 0;
  dst += i / 3 * 4;
  // Six bytes a step from one eight-byte load, while the load stays inside the input.
  for (; i + 8 <= whole; i += 6, dst += 8) {
    const std::uint64_t n = load_big_endian(src + i);
    put_pair(dst, static_cast<std::uint32_t>(n >> 52));
    put_pair(dst + 2, static_cast<std::uint32_t>(n >> 40) & 0xFFF);
    put_pair(dst + 4, static_cast<std::uint32_t>(n >> 28) & 0xFFF);
    put_pair(dst + 6, static_cast<std::uint32_t>(n >> 16) & 0xFFF);
  }
  for (; i < whole; i += 3, dst += 4) {
    const std::uint32_t n = (std::uint32_t{src[i]} << 16) | (std::uint32_t{src[i + 1]} << 8) | src[i + 2];
    put_pair(dst, n >> 12);
    put_pair(dst + 2, n & 0xFFF);
  }
  const std::size_t rest = data.size() - whole;
  if (rest > 0) {
    const std::uint32_t n = (std::uint32_t{src[whole]} << 16) | (rest == 2 ? std::uint32_t{src[whole + 1]} << 8 : 0);
    dst[0] = kAlphabet[n >> 18];
    dst[1] = kAlphabet[(n >> 12) & 63];
    dst[2] = rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    dst[3] = '=';
  }
}

std::string encode_with(const Kernel* kernel, std::span<const std::uint8_t> data) {
  std::string out;
  const std::size_t size = encoded_size(data.size());
  // Every character is written, so none is filled in first. The size comes from here, not from the call's
  // argument, which this standard library sets to the capacity it grew to.
  out.resize_and_overwrite(size, [&](char* dst, std::size_t) {
    encode_into(kernel, data, dst);
    return size;
  });
  return out;
}

namespace {

std::size_t padding_of(std::string_view text) {
  if (text.empty() || text.back() != '=') return 0;
  return text[text.size() - 2] == '=' ? 2 : 1;
}

// The number of bytes text decodes to, once its length is sound.
Result<std::size_t> decoded_size(std::string_view text) {
  if (text.size() % 4 != 0) return invalid(fmt::format("length {} is not a multiple of 4", text.size()));
  return text.size() / 4 * 3 - padding_of(text);
}

// Decodes text (of a sound length) into the decoded_size(text) bytes at out.
Status decode_into(const Kernel* kernel, std::string_view text, std::uint8_t* const out, const std::size_t size) {
  const std::size_t padding = padding_of(text);
  const std::size_t data_chars = text.size() - padding;
  const auto value = [&](std::size_t i) { return kValues[static_cast<std::uint8_t>(text[i])]; };
  // The first character that is not of the alphabet, in text order.
  const auto refuse_from = [&](std::size_t from) {
    std::size_t i = from;
    while (value(i) != kInvalid) ++i;
    if (text[i] == '=') return invalid(fmt::format("padding at {} before the end", i));
    return invalid(fmt::format("invalid character {} at {}", describe(text[i]), i));
  };

  std::uint8_t* dst = out;
  const char* src = text.data();
  const std::size_t whole = data_chars / 4 * 4;
  std::size_t i = kernel ? kernel->decode(src, whole, dst, size) : 0;
  dst += i / 4 * 3;
  // Two groups a step, their six bytes stored as one eight-byte word while two bytes of room remain past them
  // (the next step or the tail overwrites those two).
  for (; i + 8 <= whole && (dst - out) + 8 <= static_cast<std::ptrdiff_t>(size); i += 8, dst += 6) {
    const std::uint32_t a = group_of(src + i);
    const std::uint32_t b = group_of(src + i + 4);
    if ((a | b) & kBad) return refuse_from(i);
    std::uint64_t word = (std::uint64_t{a} << 40) | (std::uint64_t{b} << 16);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    std::memcpy(dst, &word, sizeof word);
  }
  for (; i < whole; i += 4, dst += 3) {
    const std::uint32_t n = group_of(src + i);
    if (n & kBad) return refuse_from(i);
    dst[0] = static_cast<std::uint8_t>(n >> 16);
    dst[1] = static_cast<std::uint8_t>(n >> 8);
    dst[2] = static_cast<std::uint8_t>(n);
  }
  // Two or three characters before the padding: one or two bytes, and bits that must be zero.
  if (whole < data_chars) {
    std::uint32_t acc = 0;
    for (std::size_t k = whole; k < data_chars; ++k) {
      const std::uint8_t v = value(k);
      if (v == kInvalid) return refuse_from(k);
      acc = (acc << 6) | v;
    }
    const std::size_t bits = (data_chars - whole) * 6;
    const std::size_t bytes = bits / 8;
    if (acc & ((1u << (bits % 8)) - 1)) return invalid(fmt::format("non-zero unused bits at {}", data_chars - 1));
    acc >>= bits % 8;
    for (std::size_t k = 0; k < bytes; ++k) dst[k] = static_cast<std::uint8_t>(acc >> (8 * (bytes - 1 - k)));
  }
  return {};
}

}  // namespace

Result<std::vector<std::uint8_t>> decode_with(const Kernel* kernel, std::string_view text) {
  const auto size = decoded_size(text);
  if (!size) return std::unexpected(size.error());
  std::vector<std::uint8_t> out(*size);
  if (auto done = decode_into(kernel, text, out.data(), out.size()); !done) return std::unexpected(done.error());
  return out;
}

Result<std::string> decode_text_with(const Kernel* kernel, std::string_view text) {
  const auto size = decoded_size(text);
  if (!size) return std::unexpected(size.error());
  std::string out;
  Status done;
  // Every byte is written, so none is filled in first.
  out.resize_and_overwrite(*size, [&](char* dst, std::size_t) {
    done = decode_into(kernel, text, reinterpret_cast<std::uint8_t*>(dst), *size);
    return done ? *size : 0;
  });
  if (!done) return std::unexpected(done.error());
  return out;
}

}  // namespace detail
}  // namespace zv::base64

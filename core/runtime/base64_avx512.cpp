// Base64 48 bytes (64 characters) a step with AVX-512 VBMI: byte permutes regroup the bits between bytes and
// 6-bit values and look characters and values up in whole 64- and 128-entry tables, and a multishift moves each
// 6-bit value into a byte of its own. Masked loads and stores keep every access inside the caller's buffers. The
// build targets no particular processor, so these functions carry their own target and run only where the
// processor reports the instructions.
#include "core/runtime/base64_kernels.hpp"

#if defined(__x86_64__)
// GCC 12's VBMI intrinsics pass an undefined vector as the unused merge source of their masked builtins, which
// its optimiser then reports as maybe uninitialised where they are inlined (a known false report).
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#endif

#include <array>
#include <cstdint>
#include <string_view>

namespace zv::base64::detail {

#if defined(__x86_64__)
namespace {

#define ZV_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr __mmask64 kLow48 = (__mmask64{1} << 48) - 1;

// For each 32-bit lane j, the bytes 3j+1, 3j, 3j+2, 3j+1 of the input: the first two values then lie in the
// low half, the last two in the high half, at the bit offsets kValueOffsets names.
constexpr auto kSpread = [] {
  std::array<std::uint8_t, 64> t{};
  for (int j = 0; j < 16; ++j) {
    t[4 * j] = static_cast<std::uint8_t>(3 * j + 1);
    t[4 * j + 1] = static_cast<std::uint8_t>(3 * j);
    t[4 * j + 2] = static_cast<std::uint8_t>(3 * j + 2);
    t[4 * j + 3] = static_cast<std::uint8_t>(3 * j + 1);
  }
  return t;
}();
// Where each of the four values of the two lanes of a 64-bit word starts: 10, 4, 22, 16 and 32 more.
constexpr long long kValueOffsets = 0x3036242a1016040aLL;

// The value of each of the 128 ASCII characters, 0x80 for one outside the alphabet.
constexpr auto kValues = [] {
  std::array<std::uint8_t, 128> t{};
  t.fill(0x80);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) t[static_cast<std::uint8_t>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  return t;
}();
// The three bytes of each 32-bit lane (its 24 bits, little-endian) to the front, most significant first.
constexpr auto kGather = [] {
  std::array<std::uint8_t, 64> t{};
  for (int j = 0; j < 16; ++j) {
    for (int k = 0; k < 3; ++k) t[3 * j + k] = static_cast<std::uint8_t>(4 * j + 2 - k);
  }
  return t;
}();

ZV_AVX512 __m512i load_table(const std::uint8_t* t) { return _mm512_loadu_si512(t); }

ZV_AVX512 std::size_t encode_avx512(const std::uint8_t* src, std::size_t n, char* dst) {
  const __m512i spread = load_table(kSpread.data());
  const __m512i offsets = _mm512_set1_epi64(kValueOffsets);
  const __m512i alphabet = _mm512_loadu_si512(kAlphabet.data());
  std::size_t i = 0;
  for (; i + 48 <= n; i += 48, dst += 64) {
    const __m512i in = _mm512_maskz_loadu_epi8(kLow48, src + i);
    const __m512i values = _mm512_multishift_epi64_epi8(offsets, _mm512_permutexvar_epi8(spread, in));
    // The permute reads only the low six bits of each value.
    _mm512_storeu_si512(dst, _mm512_permutexvar_epi8(values, alphabet));
  }
  return i;
}

ZV_AVX512 std::size_t decode_avx512(const char* src, std::size_t n, std::uint8_t* dst, std::size_t room) {
  const __m512i low_values = load_table(kValues.data());
  const __m512i high_values = load_table(kValues.data() + 64);
  const __m512i gather = load_table(kGather.data());
  std::size_t i = 0;
  std::size_t out = 0;
  for (; i + 64 <= n && out + 48 <= room; i += 64, out += 48) {
    const __m512i in = _mm512_loadu_si512(src + i);
    const __m512i values = _mm512_permutex2var_epi8(low_values, in, high_values);
    // A top bit set: a character outside the alphabet, or one outside ASCII (whose low seven bits looked up).
    if (_mm512_movepi8_mask(_mm512_or_si512(values, in)) != 0) break;
    // Pairs of values into 12 bits, pairs of those into 24.
    const __m512i pairs = _mm512_maddubs_epi16(values, _mm512_set1_epi32(0x01400140));
    const __m512i groups = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00011000));
    _mm512_mask_storeu_epi8(dst + out, kLow48, _mm512_permutexvar_epi8(gather, groups));
  }
  return i;
}

#undef ZV_AVX512

constexpr Kernel kAvx512{"avx512vbmi", encode_avx512, decode_avx512};

}  // namespace

const Kernel* avx512_kernel() {
  static const bool supported = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                __builtin_cpu_supports("avx512vbmi");
  return supported ? &kAvx512 : nullptr;
}

#else

const Kernel* avx512_kernel() { return nullptr; }

#endif

}  // namespace zv::base64::detail

#if defined(__x86_64__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

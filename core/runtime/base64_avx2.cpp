// Base64 32 characters a step with AVX2: shuffles and multiply-adds regroup the bits between bytes and 6-bit
// values, and nibble-indexed lookups validate and translate characters. The build targets no particular
// processor, so these functions carry their own target and run only where the processor reports AVX2.
#include "core/runtime/base64_kernels.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zv::base64::detail {

#if defined(__x86_64__)
namespace {

#define ZV_AVX2 __attribute__((target("avx2")))

// The same sixteen bytes in both lanes: shuffles look up within a lane.
ZV_AVX2 __m256i both_lanes(const __m128i half) { return _mm256_broadcastsi128_si256(half); }

// 6-bit values to their characters: each value range ("A"-"Z", "a"-"z", "0"-"9", "+", "/") is one offset away
// from its characters, and a saturating subtraction with a compare picks the range's offset.
ZV_AVX2 __m256i to_characters(const __m256i values) {
  const __m256i offsets =
      both_lanes(_mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                               '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0));
  // 0 for 26..51, 1..12 for 52..63, 13 for 0..25.
  __m256i range = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
  const __m256i upper_case = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), values);
  range = _mm256_or_si256(range, _mm256_and_si256(upper_case, _mm256_set1_epi8(13)));
  return _mm256_add_epi8(_mm256_shuffle_epi8(offsets, range), values);
}

ZV_AVX2 std::size_t encode_avx2(const std::uint8_t* src, std::size_t n, char* dst) {
  // Each group of three bytes a b c becomes the 32-bit lane b a c b, in which each 6-bit value lies whole inside
  // one 16-bit half; the multiplies then shift each value to the bottom of its own byte.
  const __m256i spread = both_lanes(_mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
  std::size_t i = 0;
  // Twelve bytes a lane from two sixteen-byte loads, the second ending 28 bytes in.
  for (; i + 28 <= n; i += 24, dst += 32) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 12));
    const __m256i in = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), spread);
    const __m256i first_third =
        _mm256_mulhi_epu16(_mm256_and_si256(in, _mm256_set1_epi32(0x0FC0FC00)), _mm256_set1_epi32(0x04000040));
    const __m256i second_fourth =
        _mm256_mullo_epi16(_mm256_and_si256(in, _mm256_set1_epi32(0x003F03F0)), _mm256_set1_epi32(0x01000010));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), to_characters(_mm256_or_si256(first_third, second_fourth)));
  }
  return i;
}

ZV_AVX2 std::size_t decode_avx2(const char* src, std::size_t n, std::uint8_t* dst, std::size_t room) {
  // A character is refused when the classes of its high nibble (bit 0: 0x2_, 1: 0x3_, 2: 0x4_ and 0x6_, 3: 0x5_
  // and 0x7_, 4: every other) meet the classes in which its low nibble stands for no character.
  const __m256i invalid_for_low = both_lanes(_mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                                           0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A));
  const __m256i class_of_high = both_lanes(_mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10,
                                                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10));
  // The offset from a character to its value, by high nibble; "/" is looked up one place lower than "+".
  const __m256i offset_of_high =
      both_lanes(_mm_setr_epi8(0, 63 - '/', 62 - '+', 52 - '0', -'A', -'A', 26 - 'a', 26 - 'a', 0, 0, 0, 0, 0, 0, 0, 0));
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  // The three bytes of each 32-bit lane to its front, big-endian, then the two lanes' twelve bytes together.
  const __m256i gather = both_lanes(_mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
  const __m256i join_lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  std::size_t i = 0;
  std::size_t out = 0;
  for (; i + 32 <= n && out + 32 <= room; i += 32, out += 24) {
    const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(in, 4), nibble);
    const __m256i refused = _mm256_and_si256(_mm256_shuffle_epi8(invalid_for_low, _mm256_and_si256(in, nibble)),
                                             _mm256_shuffle_epi8(class_of_high, high));
    if (!_mm256_testz_si256(refused, refused)) break;
    const __m256i slash = _mm256_cmpeq_epi8(in, _mm256_set1_epi8('/'));
    const __m256i values = _mm256_add_epi8(in, _mm256_shuffle_epi8(offset_of_high, _mm256_add_epi8(high, slash)));
    // Pairs of values into 12 bits, pairs of those into 24.
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, gather), join_lanes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + out), bytes);
  }
  return i;
}

#undef ZV_AVX2

constexpr Kernel kAvx2{"avx2", encode_avx2, decode_avx2};

}  // namespace

const Kernel* avx2_kernel() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2 ? &kAvx2 : nullptr;
}

#else

const Kernel* avx2_kernel() { return nullptr; }

#endif

}  // namespace zv::base64::detail

#include "core/messages/json_writer.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include "core/runtime/base64.hpp"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace zv::messages::json {
namespace {

// The escape of each byte below 0x20 and of '"' and '\'; empty for bytes written as they are.
constexpr auto kEscapes = [] {
  std::array<std::string_view, 256> t{};
  constexpr std::string_view kControls[32] = {
      "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
      "\\b",     "\\t",     "\\n",     "\\u000b", "\\f",     "\\r",     "\\u000e", "\\u000f",
      "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
      "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f"};
  for (int c = 0; c < 32; ++c) t[c] = kControls[c];
  t['"'] = "\\\"";
  t['\\'] = "\\\\";
  return t;
}();

#if defined(__SSE2__)
// 0xFF in each of the sixteen bytes of v that is written escaped.
__m128i escaped_bytes(__m128i v) {
  // An unsigned comparison: v is at most 0x1F exactly when min(v, 0x1F) is v.
  return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                      _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v));
}
#endif

#if defined(__x86_64__)
// The build targets no particular processor: these carry their own target and run only where it has AVX2.
#define ZV_AVX2 __attribute__((target("avx2")))

// 0xFF in each of the 32 bytes of v that is written escaped.
ZV_AVX2 __m256i escaped_bytes_avx2(__m256i v) {
  return _mm256_or_si256(
      _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('"')), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\'))),
      _mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(0x1F)), v));
}

// Copies 64-byte runs from src[i] on to dst[i] on up to the first that holds a byte written escaped, or where
// fewer than 64 of the n bytes remain; returns where it stopped (that run is stored too, and again by what
// follows).
ZV_AVX2 std::size_t copy_plain_runs_avx2(const char* src, std::size_t i, std::size_t n, char* dst) {
  for (; n - i >= 64; i += 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 32), b);
    const __m256i hit = _mm256_or_si256(escaped_bytes_avx2(a), escaped_bytes_avx2(b));
    if (!_mm256_testz_si256(hit, hit)) break;
  }
  return i;
}

#undef ZV_AVX2

#define ZV_AVX512 __attribute__((target("avx512f,avx512bw")))

// As copy_plain_runs_avx2, one load, one store and one test a run.
ZV_AVX512 std::size_t copy_plain_runs_avx512(const char* src, std::size_t i, std::size_t n, char* dst) {
  const __m512i quote = _mm512_set1_epi8('"');
  const __m512i backslash = _mm512_set1_epi8('\\');
  const __m512i control = _mm512_set1_epi8(0x1F);
  for (; n - i >= 64; i += 64) {
    const __m512i v = _mm512_loadu_si512(src + i);
    _mm512_storeu_si512(dst + i, v);
    if (_mm512_cmpeq_epi8_mask(v, quote) | _mm512_cmpeq_epi8_mask(v, backslash) | _mm512_cmple_epu8_mask(v, control)) {
      break;
    }
  }
  return i;
}

#undef ZV_AVX512
#endif

// Copies the bytes of the n at src that are written as they are ('"', '\\' and bytes below 0x20 are not) to dst, up
// to the first that is not, and returns how many it copied; dst's bytes after those, up to dst + n, may be
// overwritten. Each step stores what it tests, so a long text (base64 above all, mostly or wholly plain) is
// read once: runs of 64 bytes pass with one test (of two loads where the processor has AVX2, of one where it has
// AVX-512), sixteen bytes a step find the few escapes.
std::size_t copy_plain(const char* src, std::size_t n, char* dst) {
  std::size_t i = 0;
#if defined(__x86_64__)
  static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx512) {
    i = copy_plain_runs_avx512(src, i, n, dst);
  } else if (avx2) {
    i = copy_plain_runs_avx2(src, i, n, dst);
  }
#endif
#if defined(__SSE2__)
  for (; n - i >= 16; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v);
    if (const int mask = _mm_movemask_epi8(escaped_bytes(v))) return i + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  for (; i < n && kEscapes[static_cast<unsigned char>(src[i])].empty(); ++i) dst[i] = src[i];
  return i;
}

// Appends the plain bytes of `s` up to the first written escaped; returns how many.
std::size_t append_plain(std::string& out, std::string_view s) {
  const std::size_t at = out.size();
  std::size_t plain = 0;
  // Only the plain bytes count; those past them are written over next.
  out.resize_and_overwrite(at + s.size(), [&](char* text, std::size_t) {
    plain = copy_plain(s.data(), s.size(), text + at);
    return at + plain;
  });
  return plain;
}

// Room for `more` bytes and, past them, for the short text a record writes after its one long string (its
// closing brackets, a few more members): a reservation of the exact size would make the next byte copy it all.
void make_room(std::string& out, std::size_t more) {
  constexpr std::size_t kRoomAfter = 256;
  const std::size_t needed = out.size() + more;
  if (needed > out.capacity()) out.reserve(needed + kRoomAfter);
}

}  // namespace

void append_escaped(std::string& out, std::string_view s) {
  make_room(out, s.size() + 2);
  out.push_back('"');
  for (;;) {
    const std::size_t plain = append_plain(out, s);
    if (plain == s.size()) break;
    out.append(kEscapes[static_cast<unsigned char>(s[plain])]);
    s.remove_prefix(plain + 1);
  }
  out.push_back('"');
}

void Writer::separate() {
  if (need_comma_) out_.push_back(',');
  need_comma_ = true;
}

void Writer::begin_object() {
  separate();
  out_.push_back('{');
  need_comma_ = false;
}

void Writer::end_object() {
  out_.push_back('}');
  need_comma_ = true;
}

void Writer::begin_array() {
  separate();
  out_.push_back('[');
  need_comma_ = false;
}

void Writer::end_array() {
  out_.push_back(']');
  need_comma_ = true;
}

void Writer::key(std::string_view k) {
  separate();
  append_escaped(out_, k);
  out_.push_back(':');
  need_comma_ = false;
}

void Writer::string(std::string_view s) {
  separate();
  append_escaped(out_, s);
}

void Writer::boolean(bool b) {
  separate();
  out_.append(b ? "true" : "false");
}

void Writer::null() {
  separate();
  out_.append("null");
}

void Writer::unsigned_integer(std::uint64_t v) {
  separate();
  char buf[24];
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

void Writer::signed_integer(std::int64_t v) {
  separate();
  char buf[24];
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

void Writer::floating(double v) {
  if (!std::isfinite(v)) return null();
  separate();
  char buf[32];
  const std::string_view text(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
  out_.append(text);
  if (text.find_first_of(".e") == std::string_view::npos) out_.append(".0");
}

void Writer::base64(std::span<const std::uint8_t> bytes) {
  separate();
  const std::size_t at = out_.size();
  const std::size_t size = base64::encoded_size(bytes.size());
  make_room(out_, size + 2);
  // Every byte past `at` is written, so none is filled in first.
  out_.resize_and_overwrite(at + size + 2, [&](char* text, std::size_t) {
    text[at] = '"';
    base64::encode_into(bytes, text + at + 1);
    text[at + size + 1] = '"';
    return at + size + 2;
  });
}

void Writer::uuid(const Uuid& id) {
  separate();
  out_.push_back('"');
  out_.append(id.to_string());
  out_.push_back('"');
}

}  // namespace zv::messages::json

#include "core/messages/json_writer.hpp"

#include <array>
#include <charconv>
#include <cmath>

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
// 0xFF in each of the sixteen bytes at p that is written escaped.
__m128i escaped_bytes(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // An unsigned comparison: v is at most 0x1F exactly when min(v, 0x1F) is v.
  return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                      _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v));
}
#endif

#if defined(__x86_64__)
// The build targets no particular processor: these carry their own target and run only where it has AVX2.
#define ZV_AVX2 __attribute__((target("avx2")))

// 0xFF in each of the 32 bytes at p that is written escaped.
ZV_AVX2 __m256i escaped_bytes_avx2(const char* p) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  return _mm256_or_si256(
      _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('"')), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\'))),
      _mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(0x1F)), v));
}

// The first 64-byte run at or after p that holds a byte written escaped, or where fewer than 64 bytes remain.
ZV_AVX2 const char* skip_plain_runs_avx2(const char* p, const char* end) {
  while (end - p >= 64) {
    const __m256i hit = _mm256_or_si256(escaped_bytes_avx2(p), escaped_bytes_avx2(p + 32));
    if (!_mm256_testz_si256(hit, hit)) break;
    p += 64;
  }
  return p;
}

#undef ZV_AVX2
#endif

// The first byte at or after p that is written escaped ('"', '\\' or a byte below 0x20), or end: long texts
// (base64 above all) are mostly or wholly plain, so runs of 64 bytes pass with one test (of two loads where the
// processor has AVX2) and sixteen bytes a step find the few escapes.
const char* find_escaped(const char* p, const char* end) {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) p = skip_plain_runs_avx2(p, end);
#endif
#if defined(__SSE2__)
  while (end - p >= 64) {
    const __m128i hit = _mm_or_si128(_mm_or_si128(escaped_bytes(p), escaped_bytes(p + 16)),
                                     _mm_or_si128(escaped_bytes(p + 32), escaped_bytes(p + 48)));
    if (_mm_movemask_epi8(hit)) break;
    p += 64;
  }
  while (end - p >= 16) {
    if (const int mask = _mm_movemask_epi8(escaped_bytes(p))) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end && kEscapes[static_cast<unsigned char>(*p)].empty()) ++p;
  return p;
}

}  // namespace

void append_escaped(std::string& out, std::string_view s) {
  // Room past the string for the short text a record writes after its one long string (its closing
  // brackets, a few more members): a reservation of the exact size would make the next byte copy it all.
  constexpr std::size_t kRoomAfter = 256;
  const std::size_t needed = out.size() + s.size() + 2;
  if (needed > out.capacity()) out.reserve(needed + kRoomAfter);
  out.push_back('"');
  const char* p = s.data();
  const char* const end = p + s.size();
  for (;;) {
    const char* stop = find_escaped(p, end);
    out.append(p, stop);
    if (stop == end) break;
    out.append(kEscapes[static_cast<unsigned char>(*stop)]);
    p = stop + 1;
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

void Writer::uuid(const Uuid& id) {
  separate();
  out_.push_back('"');
  out_.append(id.to_string());
  out_.push_back('"');
}

}  // namespace zv::messages::json

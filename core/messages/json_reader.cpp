#include "core/messages/json_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "core/runtime/base64.hpp"
#include "core/runtime/text.hpp"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace zv::messages::json {
namespace {

// Concatenates texts and integers; error texts are built only on the way out.
template <class... Parts>
std::string cat(const Parts&... parts) {
  std::string out;
  auto add = [&out](const auto& part) {
    if constexpr (std::is_integral_v<std::remove_cvref_t<decltype(part)>>) {
      out += std::to_string(part);
    } else {
      out += std::string_view(part);
    }
  };
  (add(parts), ...);
  return out;
}

std::string hex_escape(unsigned char c) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\\u{";
  if (c >= 16) out += kHex[c >> 4];
  out += kHex[c & 15];
  return out + "}";
}

// Bytes that a string run can take without a closer look: printable ASCII other than '"' and '\'.
constexpr auto kPlain = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[c] = c != '"' && c != '\\';
  return t;
}();

// What each one-character escape stands for (a line feed for 'n'); 0 for every other byte.
constexpr auto kSimpleEscapes = [] {
  std::array<char, 256> t{};
  t['"'] = '"';
  t['\\'] = '\\';
  t['/'] = '/';
  t['b'] = '\b';
  t['f'] = '\f';
  t['n'] = '\n';
  t['r'] = '\r';
  t['t'] = '\t';
  return t;
}();

#if defined(__x86_64__)
// The build targets no particular processor: these carry their own target and run only where it has AVX2.
#define ZV_AVX2 __attribute__((target("avx2")))

// 0xFF in each of the 32 bytes at p that ends a plain run.
ZV_AVX2 __m256i special_bytes_avx2(const char* p) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  // A signed comparison: bytes from 0x80 up are negative and so count as below the space.
  return _mm256_or_si256(
      _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('"')), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\'))),
      _mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), v));
}

// The first 64-byte run at or after p that holds a byte ending a plain run, or where fewer than 64 remain.
ZV_AVX2 const char* skip_plain_runs_avx2(const char* p, const char* end) {
  while (end - p >= 64) {
    const __m256i hit = _mm256_or_si256(special_bytes_avx2(p), special_bytes_avx2(p + 32));
    if (!_mm256_testz_si256(hit, hit)) break;
    p += 64;
  }
  return p;
}

#undef ZV_AVX2

#define ZV_AVX512 __attribute__((target("avx512f,avx512bw")))

// As skip_plain_runs_avx2, one load and one test a run.
ZV_AVX512 const char* skip_plain_runs_avx512(const char* p, const char* end) {
  const __m512i quote = _mm512_set1_epi8('"');
  const __m512i backslash = _mm512_set1_epi8('\\');
  const __m512i space = _mm512_set1_epi8(0x20);
  while (end - p >= 64) {
    const __m512i v = _mm512_loadu_si512(p);
    // A signed comparison, as above.
    if (_mm512_cmpeq_epi8_mask(v, quote) | _mm512_cmpeq_epi8_mask(v, backslash) | _mm512_cmplt_epi8_mask(v, space)) {
      break;
    }
    p += 64;
  }
  return p;
}

#undef ZV_AVX512
#endif

// The first byte at or after p that ends a plain run of a string ('"', '\\', a control character or a
// byte of a non-ASCII character), or end. Long strings (base64 above all) are wholly plain but for their end,
// so where the processor has AVX2 or AVX-512 runs of 64 bytes pass with one test.
inline const char* find_special(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  // The bit of each of the sixteen bytes at `at` that ends a plain run.
  auto special = [&](const char* at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    // A signed comparison: bytes from 0x80 up are negative and so count as below the space.
    return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                          _mm_cmplt_epi8(v, space)));
  };
  // Most strings (keys, tags) end within their first sixteen bytes: only a longer one takes the long runs.
  if (end - p >= 16) {
    if (const int mask = special(p)) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
#if defined(__x86_64__)
    static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx512) {
      p = skip_plain_runs_avx512(p, end);
    } else if (avx2) {
      p = skip_plain_runs_avx2(p, end);
    }
#endif
  }
  while (end - p >= 16) {
    if (const int mask = special(p)) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#else
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t highs = 0x8080808080808080ull;
  auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    const std::uint64_t below_space = (w - ones * 0x20) & ~w & highs;
    if ((has_zero(w ^ (ones * '"')) | has_zero(w ^ (ones * '\\')) | below_space | (w & highs)) != 0) break;
    p += 8;
  }
#endif
  while (p < end && kPlain[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// Length of the well-formed UTF-8 sequence at p (whose first byte is >= 0x80), or 0.
std::size_t utf8_sequence(const unsigned char* p, const unsigned char* end) {
  const unsigned char b0 = p[0];
  std::size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (static_cast<std::size_t>(end - p) < n) return 0;
  if (p[1] < lo || p[1] > hi) return 0;
  for (std::size_t i = 2; i < n; ++i) {
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  }
  return n;
}

// Writes the UTF-8 form of `cp` (at most U+10FFFF) into `out`; returns its length.
std::size_t encode_utf8(std::uint32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The shortest decimal form that reads back to `d`: positional with at least one fractional digit for
// magnitudes in [1e-4, 1e16), otherwise scientific without a plus sign or leading exponent zeros
// (1.0, 1.5, 1e20, 2.5e-7).
std::string format_float(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  char buf[64];
  const double mag = std::fabs(d);
  if (mag != 0 && (mag < 1e-4 || mag >= 1e16)) {
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view s(buf, end - buf);
    const auto e = s.find('e');
    std::string out(s.substr(0, e));
    std::string_view exp = s.substr(e + 1);
    out += 'e';
    if (exp.front() == '-') out += '-';
    exp.remove_prefix(exp.front() == '-' || exp.front() == '+' ? 1 : 0);
    while (exp.size() > 1 && exp.front() == '0') exp.remove_prefix(1);
    out += exp;
    return out;
  }
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  std::string out(buf, end - buf);
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

// A text as error messages quote it: in double quotation marks, with quotation marks, reverse solidi and
// control characters escaped.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += hex_escape(c);
        } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
          out += hex_escape(static_cast<unsigned char>(s[++i]));
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string unknown_variant(std::string_view found, std::span<const std::string_view> texts) {
  std::string out = cat("unknown variant `", found, "`, expected ");
  if (texts.size() == 1) return cat(out, "`", texts[0], "`");
  if (texts.size() == 2) return cat(out, "`", texts[0], "` or `", texts[1], "`");
  out += "one of ";
  for (std::size_t i = 0; i < texts.size(); ++i) out += cat(i ? ", `" : "`", texts[i], "`");
  return out;
}

// The base64 text of a string without the white space around it. A text that starts and ends with base64
// characters has none, which spares a scan of the whole (possibly megabytes long) text.
std::string_view trim_base64(std::string_view text) {
  auto is_b64 = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
  };
  if (!text.empty() && is_b64(text.front()) && is_b64(text.back())) return text;
  return text::trim(text);
}

std::size_t find_text(std::span<const std::string_view> texts, std::string_view s) {
  return static_cast<std::size_t>(std::find(texts.begin(), texts.end(), s) - texts.begin());
}

}  // namespace

std::string ReadError::message() const { return cat(reason, " at line ", line, " column ", column); }

ReadError Reader::error() const {
  ReadError e{fault_reason_};
  for (const char* p = begin_; p < fault_at_; ++p) {
    if (*p == '\n') {
      ++e.line;
      e.column = 0;
    } else {
      ++e.column;
    }
  }
  return e;
}

bool Reader::syntax_error(std::string reason, const char* at) {
  failed_ = true;
  fault_is_field_ = false;
  fault_reason_ = std::move(reason);
  fault_at_ = std::min(at, end_);
  return false;
}

bool Reader::field_error(std::string reason, const char* at) {
  syntax_error(std::move(reason), at);
  fault_is_field_ = true;
  return false;
}

bool Reader::fail_duplicate_field(std::string_view key, bool is_tag) {
  const std::string reason = cat("duplicate field `", key, "`");
  return is_tag ? syntax_error(reason, key_end_) : field_error(reason, key_end_);
}

bool Reader::fail_missing_field(std::string_view key) {
  return field_error(cat("missing field `", key, "`"), cur_);
}

bool Reader::enter(const char* bracket) {
  if (depth_ >= kMaxDepth) return syntax_error("recursion limit exceeded", bracket + 1);
  ++depth_;
  return true;
}

bool Reader::expect_literal(std::string_view word) {
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (cur_ + i == end_) return syntax_error("EOF while parsing a value", end_);
    if (cur_[i] != word[i]) return syntax_error("expected ident", cur_ + i + 1);
  }
  cur_ += word.size();
  return true;
}

bool Reader::read_escape(const char*& p, std::uint32_t& code_point) {
  if (end_ - p < 2) return syntax_error("EOF while parsing a string", end_);
  if (p[1] != 'u') return syntax_error("invalid escape", p + 2);
  auto hex4 = [&](const char* at, std::uint32_t& v) {
    if (end_ - at < 4) return syntax_error("EOF while parsing a string", end_);
    v = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = hex_value(at[i]);
      if (h < 0) return syntax_error("invalid escape", at + i + 1);
      v = v << 4 | static_cast<std::uint32_t>(h);
    }
    return true;
  };
  std::uint32_t cp = 0;
  if (!hex4(p + 2, cp)) return false;
  p += 6;
  if (cp >= 0xDC00 && cp <= 0xDFFF) return syntax_error("lone trailing surrogate in hex escape", p);
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    if (end_ - p < 2) return syntax_error("EOF while parsing a string", end_);
    if (p[0] != '\\' || p[1] != 'u') return syntax_error("lone leading surrogate in hex escape", p + 1);
    std::uint32_t low = 0;
    if (!hex4(p + 2, low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return syntax_error("lone leading surrogate in hex escape", p + 6);
    p += 6;
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  code_point = cp;
  return true;
}

bool Reader::scan_string(std::string* buf, std::string_view* text) {
  const char* const start = cur_ + 1;
  const char* p = start;
  // One pass: a string without escapes is a view of the input; from the first escape on, what was scanned and
  // not yet copied (from `run`) goes into buf together with each escape it decodes.
  const char* run = start;
  bool decoding = false;
  for (;;) {
    p = find_special(p, end_);
    if (p == end_) return syntax_error("EOF while parsing a string", end_);
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"') break;
    if (c >= 0x80) {
      const std::size_t n = utf8_sequence(reinterpret_cast<const unsigned char*>(p),
                                          reinterpret_cast<const unsigned char*>(end_));
      if (n == 0) return syntax_error("invalid unicode code point", p + 1);
      p += n;
      continue;
    }
    if (c != '\\') return syntax_error("control character (\\u0000-\\u001F) found while parsing a string", p + 1);
    if (buf) {
      if (!decoding) buf->clear();
      decoding = true;
      buf->append(run, p);
    }
    if (const char simple = p + 1 < end_ ? kSimpleEscapes[static_cast<unsigned char>(p[1])] : 0) {
      if (buf) buf->push_back(simple);
      p += 2;
    } else {
      std::uint32_t cp = 0;
      if (!read_escape(p, cp)) return false;
      if (buf) {
        char utf8[4];
        buf->append(utf8, encode_utf8(cp, utf8));
      }
    }
    run = p;
  }
  cur_ = p + 1;
  if (text) {
    if (decoding) {
      buf->append(run, p);
      *text = *buf;
    } else {
      *text = std::string_view(start, p);
    }
  }
  return true;
}

bool Reader::scan_number(Number* out) {
  const char* p = cur_;
  const bool negative = *p == '-';
  if (negative) ++p;
  auto digit = [&](const char* at) { return at < end_ && *at >= '0' && *at <= '9'; };
  if (p == end_) return syntax_error("EOF while parsing a value", end_);
  std::uint64_t mag = 0;
  bool overflow = false;
  if (*p == '0') {
    ++p;
    if (digit(p)) return syntax_error("invalid number", p + 1);
  } else if (digit(p)) {
    for (; digit(p); ++p) {
      const auto d = static_cast<std::uint64_t>(*p - '0');
      overflow |= __builtin_mul_overflow(mag, 10u, &mag) || __builtin_add_overflow(mag, d, &mag);
    }
  } else {
    return syntax_error("invalid number", p + 1);
  }
  bool is_float = false;
  bool negative_exponent = false;
  if (p < end_ && *p == '.') {
    ++p;
    if (p == end_) return syntax_error("EOF while parsing a value", end_);
    if (!digit(p)) return syntax_error("invalid number", p + 1);
    while (digit(p)) ++p;
    is_float = true;
  }
  if (p < end_ && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end_ && (*p == '+' || *p == '-')) negative_exponent = *p++ == '-';
    if (p == end_) return syntax_error("EOF while parsing a value", end_);
    if (!digit(p)) return syntax_error("invalid number", p + 1);
    while (digit(p)) ++p;
    is_float = true;
  }
  if (out) {
    constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
    if (!is_float && !overflow && (!negative || mag <= kMinMagnitude)) {
      if (!negative || mag == 0) {
        *out = Number{Number::kUnsigned, mag};
      } else {
        *out = Number{Number::kNegative, 0, mag == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                                                 : -static_cast<std::int64_t>(mag)};
      }
    } else {
      double d = 0;
      const auto [ptr, ec] = std::from_chars(cur_, p, d);
      if (ec == std::errc::result_out_of_range) {
        if (!negative_exponent) return syntax_error("number out of range", p);
        d = negative ? -0.0 : 0.0;
      }
      *out = Number{Number::kFloat, 0, 0, d};
    }
  }
  cur_ = p;
  return true;
}

bool Reader::fail_type(Expected expected) {
  const int c = peek_token();
  std::string found;
  const char* at = cur_ + 1;
  switch (c) {
    case -1: return syntax_error("EOF while parsing a value", end_);
    case '"': {
      std::string_view text;
      if (!scan_string(&scratch_, &text)) return false;
      found = "string " + quoted(text);
      at = cur_;
      break;
    }
    case 't':
    case 'f':
      if (!expect_literal(c == 't' ? "true" : "false")) return false;
      found = c == 't' ? "boolean `true`" : "boolean `false`";
      at = cur_;
      break;
    case 'n':
      if (!expect_literal("null")) return false;
      found = "null";
      at = cur_;
      break;
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default: {
      if (c != '-' && (c < '0' || c > '9')) return syntax_error("expected value", cur_ + 1);
      Number n;
      if (!scan_number(&n)) return false;
      found = n.kind == Number::kUnsigned   ? cat("integer `", n.u, "`")
              : n.kind == Number::kNegative ? cat("integer `", n.i, "`")
                                            : cat("floating point `", format_float(n.d), "`");
      at = cur_;
    }
  }
  return field_error(cat("invalid type: ", found, ", expected ", expected.prefix, expected.name), at);
}

bool Reader::read_bool(bool& out) {
  const int c = peek_token();
  if (c == 't' || c == 'f') {
    if (!expect_literal(c == 't' ? "true" : "false")) return false;
    out = c == 't';
    return true;
  }
  return fail_type({"a boolean"});
}

bool Reader::read_string(std::string& out) {
  if (peek_token() != '"') return fail_type({"a string"});
  std::string_view text;
  if (!scan_string(&out, &text)) return false;
  if (text.data() != out.data()) out.assign(text);
  return true;
}

bool Reader::read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view type_name) {
  const int c = peek_token();
  if (c != '-' && (c < '0' || c > '9')) return fail_type({type_name});
  Number n;
  if (!scan_number(&n)) return false;
  if (n.kind == Number::kUnsigned && n.u <= max) {
    out = n.u;
    return true;
  }
  if (n.kind == Number::kFloat) {
    return field_error(cat("invalid type: floating point `", format_float(n.d), "`, expected ", type_name), cur_);
  }
  const std::string found = n.kind == Number::kUnsigned ? std::to_string(n.u) : std::to_string(n.i);
  return field_error(cat("invalid value: integer `", found, "`, expected ", type_name), cur_);
}

bool Reader::read_signed(std::int64_t& out, std::string_view type_name) {
  const int c = peek_token();
  if (c != '-' && (c < '0' || c > '9')) return fail_type({type_name});
  Number n;
  if (!scan_number(&n)) return false;
  if (n.kind == Number::kNegative) {
    out = n.i;
    return true;
  }
  if (n.kind == Number::kUnsigned && n.u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    out = static_cast<std::int64_t>(n.u);
    return true;
  }
  if (n.kind == Number::kFloat) {
    return field_error(cat("invalid type: floating point `", format_float(n.d), "`, expected ", type_name), cur_);
  }
  return field_error(cat("invalid value: integer `", n.u, "`, expected ", type_name), cur_);
}

bool Reader::read_uuid(Uuid& out) {
  if (peek_token() != '"') return fail_type({"a formatted UUID string"});
  std::string_view text;
  if (!scan_string(&scratch_, &text)) return false;
  auto parsed = Uuid::parse(text);
  if (!parsed) return field_error(std::move(parsed.error().message), cur_);
  out = *parsed;
  return true;
}

bool Reader::read_base64(Base64Bytes& out) {
  if (peek_token() != '"') return fail_type({"a string"});
  // The bytes up to the first quote, where they decode, are the whole string: base64 holds no byte that a string
  // escapes or refuses. So bare base64, as writers send it, needs no scan of its own; any other form (escapes,
  // white space, a fault) takes the string's full reading below.
  const char* const start = cur_ + 1;
  if (const auto* quote = static_cast<const char*>(std::memchr(start, '"', static_cast<std::size_t>(end_ - start)))) {
    if (auto bytes = base64::decode_to_string({start, quote})) {
      out = {std::move(*bytes), true};
      cur_ = quote + 1;
      return true;
    }
  }
  std::string_view text;
  if (!scan_string(&scratch_, &text)) return false;
  auto bytes = base64::decode_to_string(trim_base64(text));
  out.decodes = bytes.has_value();
  out.bytes = bytes ? std::move(*bytes) : std::string();
  return true;
}

bool Reader::read_enum(std::span<const std::string_view> texts, std::size_t& index) {
  const int c = peek_token();
  if (c == '"') {
    std::string_view text;
    if (!scan_string(&scratch_, &text)) return false;
    index = find_text(texts, text);
    return index < texts.size() || field_error(unknown_variant(text, texts), cur_);
  }
  if (c != '{') return fail_type({"string or map"});
  constexpr std::string_view kSingleKey = "invalid value: map, expected map with a single key";
  if (!begin_object({})) return false;
  bool first = true;
  std::string_view key;
  const int s = next_member(first, key);
  if (s <= 0) return s == 0 && field_error(std::string(kSingleKey), cur_);
  index = find_text(texts, key);
  if (index == texts.size()) return field_error(unknown_variant(key, texts), key_end_);
  // The variant carries nothing: null or an empty object.
  const int n = take_null();
  if (n < 0) return false;
  if (n == 0) {
    const Mark before = mark();
    bool empty = false;
    if (peek_token() == '{') {
      if (!begin_object({})) return false;
      bool inner_first = true;
      std::string_view inner_key;
      const int inner = next_member(inner_first, inner_key);
      if (inner < 0) return false;
      empty = inner == 0;
    }
    if (!empty) {
      rewind(before);
      return fail_type({"unit"});
    }
  }
  const int more = next_member(first, key);
  if (more < 0) return false;
  return more == 0 || field_error(std::string(kSingleKey), key_end_);
}

int Reader::take_null() {
  if (peek_token() != 'n') return 0;
  return expect_literal("null") ? 1 : -1;
}

bool Reader::begin_object(Expected expected) {
  if (peek_token() != '{') return fail_type(expected);
  if (!enter(cur_)) return false;
  ++cur_;
  is_object_[depth_] = true;
  return true;
}

bool Reader::begin_array(Expected expected) {
  if (peek_token() != '[') return fail_type(expected);
  if (!enter(cur_)) return false;
  ++cur_;
  is_object_[depth_] = false;
  return true;
}

bool Reader::read_colon() {
  const int c = peek_token();
  if (c == ':') {
    ++cur_;
    return true;
  }
  return c < 0 ? syntax_error("EOF while parsing an object", end_) : syntax_error("expected `:`", cur_ + 1);
}

bool Reader::read_key(std::string_view& key) {
  const int c = peek_token();
  if (c < 0) return syntax_error("EOF while parsing an object", end_);
  if (c != '"') return syntax_error("key must be a string", cur_ + 1);
  if (!scan_string(&key_buf_, &key)) return false;
  key_end_ = cur_;
  return read_colon();
}

int Reader::separator(bool object) {
  const int c = peek_token();
  const char closer = object ? '}' : ']';
  if (c == ',') {
    ++cur_;
    if (peek_token() == closer) return syntax_error("trailing comma", cur_ + 1), -1;
    return 1;
  }
  if (c == closer) {
    ++cur_;
    --depth_;
    return 0;
  }
  if (c < 0) return syntax_error(object ? "EOF while parsing an object" : "EOF while parsing a list", end_), -1;
  return syntax_error(object ? "expected `,` or `}`" : "expected `,` or `]`", cur_ + 1), -1;
}

int Reader::first_item(bool object) {
  if (peek_token() != (object ? '}' : ']')) return 1;
  ++cur_;
  --depth_;
  return 0;
}

int Reader::next_member(bool& first, std::string_view& key) {
  const int s = first ? first_item(true) : separator(true);
  first = false;
  if (s <= 0) return s;
  return read_key(key) ? 1 : -1;
}

int Reader::next_element(bool& first) {
  const int s = first ? first_item(false) : separator(false);
  first = false;
  return s;
}

bool Reader::skip_value() {
  const int base = depth_;
  std::string_view ignored;
  for (;;) {
    // One value, or the opening of a container.
    const int c = peek_token();
    bool opened = false;
    switch (c) {
      case '"':
        if (!scan_string(nullptr, nullptr)) return false;
        break;
      case '{':
      case '[':
        if (!enter(cur_)) return false;
        ++cur_;
        is_object_[depth_] = c == '{';
        if (first_item(c == '{') == 1) {
          if (c == '{' && !read_key(ignored)) return false;
          opened = true;
        }
        break;
      case 't':
        if (!expect_literal("true")) return false;
        break;
      case 'f':
        if (!expect_literal("false")) return false;
        break;
      case 'n':
        if (!expect_literal("null")) return false;
        break;
      case -1: return syntax_error("EOF while parsing a value", end_);
      default:
        if (c != '-' && (c < '0' || c > '9')) return syntax_error("expected value", cur_ + 1);
        if (!scan_number(nullptr)) return false;
    }
    if (opened) continue;
    // After a value: close containers until the next value starts or the skipped value ends.
    for (;;) {
      if (depth_ == base) return true;
      const bool object = is_object_[depth_];
      const int s = separator(object);
      if (s < 0) return false;
      if (s == 1) {
        if (object && !read_key(ignored)) return false;
        break;
      }
    }
  }
}

bool Reader::skip_object_body(std::string_view tag_key) {
  bool first = true;
  std::string_view key;
  int tags = 0;
  for (;;) {
    const int s = next_member(first, key);
    if (s <= 0) return s == 0;
    if (key == tag_key && ++tags == 2) return fail_duplicate_field(key, true);
    if (!skip_value()) return false;
  }
}

bool Reader::find_tag(std::string_view tag_key, std::span<const std::string_view> tags, std::size_t& index,
                      bool& first) {
  bool at_first = true;
  std::string_view key;
  for (;;) {
    first = at_first;
    const int s = next_member(at_first, key);
    if (s < 0) return false;
    if (s == 0) return syntax_error(cat("missing field `", tag_key, "`"), cur_);
    if (key != tag_key) {
      if (!skip_value()) return false;
      continue;
    }
    if (peek_token() != '"') {
      fail_type({"variant identifier"});
      fault_is_field_ = false;
      return false;
    }
    std::string_view text;
    if (!scan_string(&scratch_, &text)) return false;
    index = find_text(tags, text);
    return index < tags.size() || syntax_error(unknown_variant(text, tags), cur_);
  }
}

void Reader::finish_family_fault(Mark object_body, std::string_view tag_key) {
  if (!failed_ || !fault_is_field_) return;
  std::string reason = std::move(fault_reason_);
  failed_ = false;
  rewind(object_body);
  if (!skip_object_body(tag_key)) return;
  field_error(std::move(reason), cur_);
}

bool Reader::finish() {
  if (peek_token() >= 0) return syntax_error("trailing characters", cur_ + 1);
  return true;
}

}  // namespace zv::messages::json

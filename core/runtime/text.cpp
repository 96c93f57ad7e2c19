#include "core/runtime/text.hpp"

#include <cstdint>
#include <cstring>

namespace zv::text {
namespace {

// One step of decoding: the scalar value at the front of the input, or none when the front is an
// ill-formed sequence; `length` is the bytes consumed: the whole character, or the maximal subpart of the
// ill-formed sequence (at least one byte), so that decoding resumes at the first byte that broke it.
struct Decoded {
  char32_t value;
  std::size_t length;
  bool valid;
};

Decoded decode_one(std::string_view s, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t lead = byte(pos);
  if (lead < 0x80) return {lead, 1, true};

  std::size_t need = 0;
  char32_t value = 0;
  std::uint8_t lower = 0x80;
  std::uint8_t upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    value = lead & 0x0F;
    if (lead == 0xE0) lower = 0xA0;  // overlong
    if (lead == 0xED) upper = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    value = lead & 0x07;
    if (lead == 0xF0) lower = 0x90;  // overlong
    if (lead == 0xF4) upper = 0x8F;  // above U+10FFFF
  } else {
    return {0, 1, false};
  }

  std::size_t length = 1;
  for (std::size_t k = 0; k < need; ++k) {
    if (pos + length >= s.size()) return {0, length, false};
    const std::uint8_t next = byte(pos + length);
    if (next < lower || next > upper) return {0, length, false};
    lower = 0x80;
    upper = 0xBF;
    value = (value << 6) | (next & 0x3F);
    ++length;
  }
  return {value, length, true};
}

// Calls `visit(decoded, bytes_of_it)` for each character or ill-formed subpart of `s`, in order.
template <class Visit>
void for_each_char(std::string_view s, Visit&& visit) {
  for (std::size_t pos = 0; pos < s.size();) {
    const Decoded d = decode_one(s, pos);
    visit(d, s.substr(pos, d.length));
    pos += d.length;
  }
}

}  // namespace

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

namespace {

// The byte length of the White_Space character that ends at end and starts at or after begin, 0 for none.
// Found from the end without walking the middle: a byte below 0x80 or from 0xC0 on is never a continuation
// byte, so it always starts a character (or an ill-formed subpart) in a walk from the front.
std::size_t white_space_before(std::string_view text, std::size_t begin, std::size_t end) {
  for (std::size_t length = 1; length <= 3 && length <= end - begin; ++length) {
    const auto first = static_cast<std::uint8_t>(text[end - length]);
    if (first >= 0x80 && first < 0xC0) continue;
    const Decoded d = decode_one(text, end - length);
    return d.valid && d.length == length && is_white_space(d.value) ? length : 0;
  }
  return 0;
}

}  // namespace

namespace {

// The length of the longest well-formed front of `bytes`. Runs of ASCII, most of what crosses the C interface
// (JSON, Base64), are passed eight bytes at a time.
std::size_t valid_prefix(std::string_view bytes) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (bytes.size() - pos >= 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + pos, sizeof word);
      if ((word & kHighBits) == 0) {
        pos += 8;
        continue;
      }
    }
    const Decoded d = decode_one(bytes, pos);
    if (!d.valid) return pos;
    pos += d.length;
  }
  return pos;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) { return valid_prefix(bytes) == bytes.size(); }

std::string utf8_lossy(std::string_view bytes) {
  // Valid text, the usual case, is copied as it is; decoding starts at the first ill-formed byte.
  const std::size_t valid = valid_prefix(bytes);
  std::string out(bytes.substr(0, valid));
  if (valid == bytes.size()) return out;
  out.reserve(bytes.size());
  for_each_char(bytes.substr(valid), [&](const Decoded& d, std::string_view raw) {
    if (d.valid)
      out.append(raw);
    else
      out.append(kReplacement);
  });
  return out;
}


std::string escape_visibly(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size());
  const auto hex = [&](std::string_view prefix, std::uint32_t value, int digits) {
    out += prefix;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
  };
  for_each_char(bytes, [&](const Decoded& d, std::string_view raw) {
    if (!d.valid) {
      for (const char c : raw) hex("\\x", static_cast<std::uint8_t>(c), 2);
    } else if (d.value == '\\') {
      out += "\\\\";
    } else if (d.value == '\n') {
      out += "\\n";
    } else if (d.value == '\r') {
      out += "\\r";
    } else if (d.value == '\t') {
      out += "\\t";
    } else if (d.value < 0x20 || d.value == 0x7F) {
      hex("\\x", d.value, 2);
    } else if ((d.value >= 0x80 && d.value <= 0x9F) || d.value == 0x2028 || d.value == 0x2029) {
      hex("\\u", d.value, 4);
    } else {
      out.append(raw);
    }
  });
  return out;
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Decoded d = decode_one(text, begin);
    if (!(d.valid && is_white_space(d.value))) break;
    begin += d.length;
  }
  if (begin == text.size()) return {};
  std::size_t end = text.size();
  while (const std::size_t length = white_space_before(text, begin, end)) end -= length;
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  std::size_t word_begin = 0;
  bool in_word = false;
  for_each_char(text, [&](const Decoded& d, std::string_view raw) {
    const bool blank = d.valid && is_white_space(d.value);
    if (blank && in_word) words.push_back(text.substr(word_begin, pos - word_begin));
    if (!blank && !in_word) word_begin = pos;
    in_word = !blank;
    pos += raw.size();
  });
  if (in_word) words.push_back(text.substr(word_begin));
  return words;
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

std::string strip_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_char(text, [&](const Decoded& d, std::string_view raw) {
    if (!(d.valid && is_control(d.value))) out.append(raw);
  });
  return out;
}

std::string_view take_chars(std::string_view text, std::size_t max_chars) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < max_chars && pos < text.size(); ++n) pos += decode_one(text, pos).length;
  return text.substr(0, pos);
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for_each_char(text, [&](const Decoded&, std::string_view) { ++n; });
  return n;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

}  // namespace zv::text

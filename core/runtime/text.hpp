#pragma once
// Text helpers over UTF-8 held in std::string / std::string_view. Texts from outside (C callers, peers,
// HTTP bodies) go through utf8_lossy or is_valid_utf8 first; the other helpers expect valid UTF-8 and treat
// each invalid sequence as one character that is neither white space nor a control character.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zv::text {

// The replacement character U+FFFD in UTF-8.
inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// True when `bytes` is well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// `bytes` with every maximal subpart of an ill-formed sequence replaced by one U+FFFD (the replacement
// practice of the WHATWG Encoding Standard). Valid input comes back unchanged.
std::string utf8_lossy(std::string_view bytes);

// True for the characters of the Unicode White_Space property: U+0009..U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t c);

// `text` without leading and trailing White_Space characters (a view into `text`).
std::string_view trim(std::string_view text);

// The non-empty runs of `text` between White_Space characters (views into `text`).
std::vector<std::string_view> split_white_space(std::string_view text);

// True for the control characters of general category Cc: U+0000..U+001F and U+007F..U+009F.
bool is_control(char32_t c);

// `text` with every Cc control character removed, wherever it stands.
std::string strip_controls(std::string_view text);

// `bytes` with whatever could break a line of text or hide in it written as a visible escape: backslash as "\\",
// tab, line feed and carriage return as "\t", "\n", "\r", the other C0 controls, DEL and each byte of an
// ill-formed sequence as "\xNN", the C1 controls and the line and paragraph separators U+2028, U+2029 as "\uNNNN".
// Every other character stays as it is, so that the result is valid UTF-8 and reads back unambiguously.
std::string escape_visibly(std::string_view bytes);

// The first `max_chars` Unicode scalar values of `text` (a view into `text`); never splits a character.
std::string_view take_chars(std::string_view text, std::size_t max_chars);

// The number of Unicode scalar values in `text`.
std::size_t char_count(std::string_view text);

// `text` with the ASCII letters A-Z lower-cased; every other byte unchanged.
std::string ascii_lower(std::string_view text);

// True when `a` and `b` are equal once ASCII letters are lower-cased.
bool equals_ascii_nocase(std::string_view a, std::string_view b);

}  // namespace zv::text

#include "core/runtime/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zv::text {
namespace {

struct LossyCase {
  std::string input;
  std::string expected;
};

// Each ill-formed maximal subpart becomes exactly one U+FFFD; the byte that breaks a sequence starts anew.
TEST(TextTest, LossyReplacesEachMaximalSubpart) {
  const std::string R(kReplacement);
  const std::vector<LossyCase> cases = {
      {"", ""},
      {"plain ascii", "plain ascii"},
      {"\xE4\xBD\xA0\xE5\xA5\xBD", "\xE4\xBD\xA0\xE5\xA5\xBD"},  // two CJK characters
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                  // U+1F600
      {"a\x80" "b", "a" + R + "b"},                               // lone continuation byte
      {"\xC0\xAF", R + R},                                        // overlong lead is never valid
      {"\xE0\x80\xAF", R + R + R},                                // overlong three-byte form
      {"\xED\xA0\x80", R + R + R},                                // encoded surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},                        // above U+10FFFF
      {"\xF5\x80", R + R},                                        // F5 never starts a sequence
      {"\xE4\xBD", R},                                            // truncated at the end: one subpart
      {"\xE4\xBD" "A", R + "A"},                                  // broken by ASCII
      {"\xF0\x9F\x98" "\xE4\xBD\xA0", R + "\xE4\xBD\xA0"},        // broken by a valid lead
      {"\xF0\x9F\xF0\x9F\x98\x80", R + "\xF0\x9F\x98\x80"},
      {"\xFF\xFE", R + R},
      {std::string("a\0b", 3), std::string("a\0b", 3)},          // NUL is a valid character
      // Long runs of ASCII are passed a word at a time: what breaks them is found wherever it stands.
      {"0123456789abcdef\x80xyz", "0123456789abcdef" + R + "xyz"},
      {"0123456\x80" "89abcdefgh", "0123456" + R + "89abcdefgh"},
      {"01234567\xE4\xBD\xA0" "89abcdef\xE4\xBD", "01234567\xE4\xBD\xA0" "89abcdef" + R},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.input), c.expected) << "input bytes: " << c.input.size();
    EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected) << "input bytes: " << c.input.size();
  }
}

TEST(TextTest, ValidityAtTheEdgesOfEachRange) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"\x7F", true},
      {"\xC2\x80", true},           // U+0080, smallest two-byte
      {"\xC1\xBF", false},          // overlong U+007F
      {"\xE0\xA0\x80", true},       // U+0800
      {"\xED\x9F\xBF", true},       // U+D7FF
      {"\xED\xBF\xBF", false},      // U+DFFF
      {"\xEE\x80\x80", true},       // U+E000
      {"\xEF\xBF\xBF", true},       // U+FFFF
      {"\xF0\x90\x80\x80", true},   // U+10000
      {"\xF0\x8F\xBF\xBF", false},  // overlong U+FFFF
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
  };
  for (const auto& [input, valid] : cases) EXPECT_EQ(is_valid_utf8(input), valid) << utf8_lossy(input);
}

TEST(TextTest, TrimRemovesUnicodeWhiteSpaceOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"  a b  ", "a b"},
      {"\xC2\x85" "x" "\xC2\xA0", "x"},                                // U+0085, U+00A0
      {"\xE1\x9A\x80" "x" "\xE2\x80\x8A", "x"},                        // U+1680, U+200A
      {"\xE2\x80\xA8\xE2\x80\xA9" "x" "\xE2\x80\xAF", "x"},            // U+2028, U+2029, U+202F
      {"\xE2\x81\x9F" "x" "\xE3\x80\x80", "x"},                        // U+205F, U+3000
      {"\xE2\x80\x8B" "x" "\xE2\x80\x8B", "\xE2\x80\x8B" "x" "\xE2\x80\x8B"},  // U+200B is not White_Space
      {"\xEF\xBB\xBF" "x", "\xEF\xBB\xBF" "x"},                        // nor is U+FEFF
      {"\x1C" "x", "\x1C" "x"},                                        // nor the ASCII separators
      {" \x80 ", "\x80"},                                              // ill-formed bytes are kept
      // Bytes that look like the end of a White_Space character without being one are kept.
      {"x\xC2\xA0\xA0", "x\xC2\xA0\xA0"},
      {"x\xF0\x80\x80", "x\xF0\x80\x80"},
      {"x\xE2\x80 ", "x\xE2\x80"},
      {"x\x80\xE3\x80\x80", "x\x80"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(trim(input), expected) << input;
}

TEST(TextTest, SplitWhiteSpaceGivesTheWordsBetweenRuns) {
  EXPECT_EQ(split_white_space(""), std::vector<std::string_view>{});
  EXPECT_EQ(split_white_space(" \t "), std::vector<std::string_view>{});
  EXPECT_EQ(split_white_space("candidate:1 1\tudp\xE3\x80\x80 2130706431 \n"),
            (std::vector<std::string_view>{"candidate:1", "1", "udp", "2130706431"}));
}

TEST(TextTest, StripControlsRemovesCategoryCc) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {std::string("a\0b", 3), "ab"},
      {"a\tb\nc\rd\x1F" "e\x7F", "abcde"},
      {"x\xC2\x80\xC2\x9Fy", "xy"},             // U+0080 and U+009F are Cc
      {"x\xC2\xA0y", "x\xC2\xA0y"},             // U+00A0 is not
      {"x\xE2\x80\x8Ey", "x\xE2\x80\x8Ey"},     // nor the format character U+200E
      {"\xE4\xBD\xA0\x01\xE5\xA5\xBD", "\xE4\xBD\xA0\xE5\xA5\xBD"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(strip_controls(input), expected);
}

TEST(TextTest, TakeCharsNeverSplitsACharacter) {
  const std::string mixed = "a\xE4\xBD\xA0\xF0\x9F\x98\x80z";  // a, U+4F60, U+1F600, z
  EXPECT_EQ(char_count(mixed), 4u);
  const std::vector<std::pair<std::size_t, std::string>> cases = {
      {0, ""},
      {1, "a"},
      {2, "a\xE4\xBD\xA0"},
      {3, "a\xE4\xBD\xA0\xF0\x9F\x98\x80"},
      {4, mixed},
      {99, mixed},
  };
  for (const auto& [n, expected] : cases) EXPECT_EQ(take_chars(mixed, n), expected) << n;
  EXPECT_EQ(take_chars(std::string(60, 'x'), 48).size(), 48u);
}

TEST(TextTest, AsciiCaseHelpersLeaveOtherBytesAlone) {
  EXPECT_EQ(ascii_lower("URN:Uuid:\xC3\x84"), "urn:uuid:\xC3\x84");
  EXPECT_TRUE(equals_ascii_nocase("URN:uuid:", "urn:UUID:"));
  EXPECT_FALSE(equals_ascii_nocase("urn", "urn:"));
  EXPECT_FALSE(equals_ascii_nocase("\xC3\x84", "\xC3\xA4"));
}

}  // namespace
}  // namespace zv::text

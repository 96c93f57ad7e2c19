#include "core/runtime/base64.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runtime/random.hpp"

namespace zv::base64 {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// The test vectors of RFC 4648, section 10.
TEST(Base64Test, Rfc4648Vectors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(encode(bytes_of(plain)), encoded);
    EXPECT_EQ(decode(encoded), bytes_of(plain)) << encoded;
  }
  EXPECT_EQ(encode(std::vector<std::uint8_t>{0xFB, 0xFF, 0xBF}), "+/+/");
}

TEST(Base64Test, RoundTripsRandomBytesOfEveryTailLength) {
  for (std::size_t n = 0; n < 70; ++n) {
    const auto data = random::bytes(n);
    EXPECT_EQ(decode(encode(data)), data) << n;
  }
}

TEST(Base64Test, StrictDecodeRefusesNonCanonicalText) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Zg", "invalid base64: length 2 is not a multiple of 4"},
      {"Zm9vY", "invalid base64: length 5 is not a multiple of 4"},
      {"Zm9v\n", "invalid base64: length 5 is not a multiple of 4"},
      {" Zg=", "invalid base64: invalid character byte 0x20 at 0"},
      {"Zm-v", "invalid base64: invalid character `-` at 2"},
      {"Zm_v", "invalid base64: invalid character `_` at 2"},
      {"Zm9\x01", "invalid base64: invalid character byte 0x01 at 3"},
      {"Zm9\xC3", "invalid base64: invalid character byte 0xc3 at 3"},
      {"Zg==Zm8=", "invalid base64: padding at 2 before the end"},
      {"Z===", "invalid base64: padding at 1 before the end"},
      {"====", "invalid base64: padding at 0 before the end"},
      {"Zh==", "invalid base64: non-zero unused bits at 1"},
      {"Zm9=", "invalid base64: non-zero unused bits at 2"},
  };
  for (const auto& [text, message] : cases) {
    const auto result = decode(text);
    ASSERT_FALSE(result.has_value()) << text;
    EXPECT_EQ(result.error().message, message);
  }
}

// Long texts are decoded several groups a step: a bad character is found, and named where it stands, at every
// offset of such a step and of the groups after it.
TEST(Base64Test, LongTextNamesTheFirstBadCharacterWhereverItStands) {
  const std::string good = encode(random::bytes(48));
  ASSERT_EQ(good.size(), 64u);
  for (std::size_t at = 0; at < good.size(); ++at) {
    for (char bad : {'-', '='}) {
      if (bad == '=' && at == good.size() - 1) continue;  // padding where padding may stand
      std::string text = good;
      text[at] = bad;
      const auto result = decode(text);
      ASSERT_FALSE(result.has_value()) << at;
      EXPECT_EQ(result.error().message, bad == '=' ? fmt::format("invalid base64: padding at {} before the end", at)
                                                   : fmt::format("invalid base64: invalid character `-` at {}", at));
    }
  }
}

}  // namespace
}  // namespace zv::base64

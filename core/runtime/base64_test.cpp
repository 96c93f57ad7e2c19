#include "core/runtime/base64.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/runtime/base64_kernels.hpp"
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
    const auto asString = decode_to_string(text);
    ASSERT_FALSE(asString.has_value()) << text;
    EXPECT_EQ(asString.error().message, message);
  }
}

TEST(Base64Test, DecodingIntoAStringGivesTheSameBytes) {
  for (std::size_t n : {0, 1, 2, 3, 47, 48, 1000}) {
    const auto data = random::bytes(n);
    const auto text = decode_to_string(encode(data));
    ASSERT_TRUE(text) << n;
    EXPECT_EQ(bytes_of(*text), data) << n;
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

// Each vector path this processor runs agrees with the table code, bytes and error texts alike, on random bytes
// and random texts of every length across several of its blocks: clean texts, cut ones, and ones with a character
// changed anywhere (to "=", to a byte outside the alphabet, to another letter).
TEST(Base64Test, VectorPathsAgreeWithTheTableCode) {
  const auto kernels = detail::vector_kernels();
  if (kernels.empty()) GTEST_SKIP() << "this processor runs no vector path";
  std::mt19937 rng(4648);
  const auto any = [&](std::size_t bound) { return std::uniform_int_distribution<std::size_t>(0, bound - 1)(rng); };
  const auto same_decoding = [](const Result<std::vector<std::uint8_t>>& a, const Result<std::vector<std::uint8_t>>& b) {
    return a.has_value() == b.has_value() && (a ? *a == *b : a.error().message == b.error().message);
  };
  for (const auto& kernel : kernels) {
    for (std::size_t n = 0; n <= 300; ++n) {
      const auto data = random::bytes(n);
      const std::string encoded = detail::encode_with(nullptr, data);
      ASSERT_EQ(detail::encode_with(&kernel, data), encoded) << kernel.name << ", " << n << " bytes";

      std::vector<std::string> texts = {encoded, encoded.substr(0, std::min(n, encoded.size()))};
      for (int k = 0; k < 8 && !encoded.empty(); ++k) {
        std::string changed = encoded;
        const char replacements[] = {'=', '-', '\x80', '\0', 'A', '/', static_cast<char>(any(256))};
        changed[any(changed.size())] = replacements[any(sizeof replacements)];
        texts.push_back(std::move(changed));
      }
      for (const auto& text : texts) {
        ASSERT_TRUE(same_decoding(detail::decode_with(&kernel, text), detail::decode_with(nullptr, text)))
            << kernel.name << ": " << text;
      }
    }
  }
}

}  // namespace
}  // namespace zv::base64

#include "core/runtime/uuid.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace zv {
namespace {

constexpr std::string_view kCanonical = "67e55044-10b1-426f-9247-bb680e5fe0c8";

TEST(UuidTest, ReadsEveryAcceptedFormInEitherCase) {
  const std::vector<std::string> forms = {
      "67e55044-10b1-426f-9247-bb680e5fe0c8",
      "67E55044-10B1-426F-9247-BB680E5FE0C8",
      "67e5504410b1426f9247bb680e5fe0c8",
      "67E5504410B1426F9247BB680E5FE0C8",
      "{67e55044-10b1-426f-9247-bb680e5fe0c8}",
      "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8",
      "URN:UUID:67E55044-10b1-426f-9247-bb680e5fe0c8",
  };
  for (const auto& form : forms) {
    const auto id = Uuid::parse(form);
    ASSERT_TRUE(id.has_value()) << form << ": " << id.error().message;
    EXPECT_EQ(id->to_string(), kCanonical) << form;
  }
}

TEST(UuidTest, RefusesOtherTextWithTheReason) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "invalid length: found 0"},
      {"67e55044-10b1-426f-9247-bb680e5fe0c", "invalid group length in group 5: expected 12, found 11"},
      {"67e5504410b1426f9247bb680e5fe0c", "invalid length: found 31"},
      {"67e5504410b1426f9247bb680e5fe0c8a", "invalid length: found 33"},
      {"67e55044-10b1-426f-9247bb680e5fe0c8", "invalid group count: expected 5, found 4"},
      {"67e55044-10b1-426f-9247-bb68-0e5fe0c8", "invalid group count: expected 5, found 6"},
      {"67e5504-410b1-426f-9247-bb680e5fe0c8", "invalid group length in group 1: expected 8, found 7"},
      {"67e55044-10b1-426f-92470-b680e5fe0c8", "invalid group length in group 4: expected 4, found 5"},
      {"67e55044-10b1-426f-9247-bb680e5fe0cg", "invalid character: found `g` at 36"},
      {"67e5504410b1426f9247bb680e5fe0cg", "invalid character: found `g` at 32"},
      {"-7e5504410b1426f9247bb680e5fe0c8", "invalid group count: expected 5, found 2"},
      {" 67e55044-10b1-426f-9247-bb680e5fe0c8", "invalid character: found ` ` at 1"},
      {"67e55044-10b1-426f-9247-bb680e5fe0c8\n", "invalid character: found `\n` at 37"},
      {"67e55044-10b1-426f-9247-\xE4\xBD\xA0" "b680e5fe0c8", "invalid character: found `\xE4\xBD\xA0` at 25"},
      {"67e55044-10b1-426f-9247-\xFF" "b680e5fe0c8", "invalid character: found `\xEF\xBF\xBD` at 25"},
      {"{67e5504410b1426f9247bb680e5fe0c8}", "invalid group count: expected 5, found 1"},
      {"{67e55044-10b1-426f-9247-bb680e5fe0c8", "invalid character: found `{` at 1"},
      {"urn:uuid:67e5504410b1426f9247bb680e5fe0c8", "invalid group count: expected 5, found 1"},
      {"urn:uuid:{67e55044-10b1-426f-9247-bb680e5fe0c8}", "invalid character: found `{` at 10"},
      {"uuid:67e55044-10b1-426f-9247-bb680e5fe0c8", "invalid character: found `u` at 1"},
  };
  for (const auto& [text, reason] : cases) {
    const auto id = Uuid::parse(text);
    ASSERT_FALSE(id.has_value()) << text;
    EXPECT_EQ(id.error().message, "UUID parsing failed: " + reason);
  }
}

TEST(UuidTest, NewV4SetsVersionAndVariantAndDiffers) {
  std::set<Uuid> seen;
  for (int i = 0; i < 64; ++i) {
    const Uuid id = Uuid::new_v4();
    EXPECT_EQ(id.bytes()[6] >> 4, 4);
    EXPECT_EQ(id.bytes()[8] >> 6, 2);
    const std::string text = id.to_string();
    EXPECT_EQ(text[14], '4');
    EXPECT_EQ(Uuid::parse(text), id);
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(UuidTest, OrdersByBytesAndKeysMaps) {
  const Uuid a = *Uuid::parse("00000000-0000-0000-0000-000000000001");
  const Uuid b = *Uuid::parse("00000000-0000-0000-0000-000000000002");
  const Uuid c = *Uuid::parse("10000000-0000-0000-0000-000000000000");
  EXPECT_TRUE(Uuid().is_nil());
  EXPECT_EQ(Uuid().to_string(), "00000000-0000-0000-0000-000000000000");
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_EQ(a, *Uuid::parse("{00000000-0000-0000-0000-000000000001}"));

  std::unordered_map<Uuid, int> hashed{{a, 1}, {b, 2}, {c, 3}};
  std::map<Uuid, int> ordered{{c, 3}, {a, 1}, {b, 2}};
  EXPECT_EQ(hashed.at(*Uuid::parse("00000000000000000000000000000002")), 2);
  EXPECT_EQ(ordered.begin()->first, a);
}

}  // namespace
}  // namespace zv

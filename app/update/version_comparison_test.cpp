// The version gate as a table: dotted numbers, the leading "v", tagged parts, and the build deciding a tie.
#include "app/update/version_comparison.hpp"

#include <gtest/gtest.h>

namespace zv::app::update {
namespace {

TEST(VersionComparison, DecidesWhetherTheRemoteReleaseIsNewer) {
  const struct {
    const char *rv, *rb, *lv, *lb;
    bool newer;
  } cases[] = {
      {"1.10.0", "1", "1.9.9", "1", true},      // numbers, not text
      {"1.2", "5", "1.2.0", "5", false},        // a tie on the version, equal builds
      {"1.2", "6", "1.2.0", "5", true},
      {"v1.3", "1", "1.2", "1", true},
      {"V1.3", "1", "1.2", "1", true},
      {"vv1.3", "1", "1.2", "1", false},        // "v1" counts as 0
      {"1..3", "1", "1.2", "1", true},          // 1.3
      {"1.3.", "1", "1.3", "1", false},
      {"v", "9", "0.0", "1", false},
      {"  ", "9", "0.0", "1", false},
      {"2.0", "", "1.0", "1", false},           // an empty remote build is never newer
      {"1.0", "87", "1.0", "100", false},
      {"1.0", "101", "1.0", "100", true},
      {"1.0", "1.0.10", "1.0", "1.0.5", true},  // not integers: numeric text
      {"1.0", "87a", "1.0", "100", false},
      {"1.0", "b10", "1.0", "b9", true},
      {"1.0", "B10", "1.0", "b9", false},       // case-sensitive
      {"1.0", "1", "1.0", "", true},            // an empty local build loses
      {"1.0", "1", "", "", true},               // and so does an empty local version
      {"0.1", "1", "0.0", "1", true},
      {"1.0", " 42 ", "1.0", "42", false},
      {"1.2x", "1", "1.0", "1", false},         // "2x" counts as 0
      {"1.-2", "1", "1.0", "1", false},         // a signed part
      {"1.99999999999999999999", "1", "1.5", "1", false},  // out of range counts as 0
      // A tagged part counts as 0: "2.0-beta" is 2.0 and the builds decide.
      {"2.0-beta", "99", "2.0", "1", true},
      {"2.0-beta", "1", "2.0", "1", false},
      {"2.0", "100", "2.0-beta", "99", true},
      {"2.0", "98", "2.0-beta", "99", false},
      {"2.1-beta", "1", "2.0", "9", false},     // "1-beta" counts as 0 too
      {"2.0-beta", "1", "1.9", "9", true},
      {"2.0-beta.2", "1", "2.0-beta.10", "1", false},  // 2.0.2 against 2.0.10
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isRemoteNewer(c.rv, c.rb, c.lv, c.lb), c.newer)
        << c.rv << " (" << c.rb << ") against " << c.lv << " (" << c.lb << ")";
  }
  EXPECT_EQ(normalizeVersionString(" \nv1.2 "), "1.2");
  EXPECT_EQ(normalizeVersionString("vv1.2"), "v1.2");
}

}  // namespace
}  // namespace zv::app::update

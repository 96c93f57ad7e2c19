// The opener's report over stand-in openers: one that opens, one that finds no program for the address, and one
// that is not there at all.
#include "app/platform/opener/desktop_opener.hpp"

#include <gtest/gtest.h>

#include "app/support/testing.hpp"

namespace zv::app::platform {
namespace {

using support::testing::eventually;
using support::testing::settle;

TEST(DesktopOpener, TellsWhenNothingOpenedTheAddress) {
  struct Case {
    const char* command;
    bool failed;
  };
  const Case cases[] = {
      {"/bin/true", false},
      {"/bin/false", true},  // as xdg-open exits when no program takes the address
      {"/nonexistent/xdg-open", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    DesktopOpener opener(QString::fromLatin1(c.command));
    int failures = 0;
    opener.open(QUrl::fromLocalFile(QStringLiteral("/tmp/received files")), [&] { ++failures; });
    ASSERT_TRUE(eventually([&] { return opener.findChildren<QObject*>().isEmpty(); }));
    settle();
    EXPECT_EQ(failures, c.failed ? 1 : 0);
  }
}

}  // namespace
}  // namespace zv::app::platform

// The system check's messages as its dialog shows them.
#include "app/client_lock/client_lock_texts.hpp"

#include <gtest/gtest.h>

namespace zv::app::client_lock::texts {
namespace {

TEST(SystemCheckMessage, TheStandardPromptIsChineseAndEverythingElseComesAsItCameWithControlsMarked) {
  const struct {
    QString fromSystem;
    QString shown;
  } cases[] = {
      {QStringLiteral("Password:"), QStringLiteral("密码：")},
      {QStringLiteral("Password: "), QStringLiteral("密码：")},
      {QStringLiteral("password:"), QStringLiteral("密码：")},
      {QStringLiteral("New password:"), QStringLiteral("New password:")},
      {QStringLiteral("Password expired\nchange it"), QStringLiteral("Password expired\nchange it")},
      {QStringLiteral("<b>密码</b>"), QStringLiteral("<b>密码</b>")},
      {QString::fromUtf8("a\x1b[31mb"), QString::fromUtf8("a\uFFFD[31mb")},
      {QString::fromUtf8("x\u202Ey"), QString::fromUtf8("x\uFFFDy")},
      {QString(), QString()},
  };
  for (const auto& c : cases) EXPECT_EQ(systemCheckMessage(c.fromSystem), c.shown) << c.fromSystem.toStdString();
}

}  // namespace
}  // namespace zv::app::client_lock::texts

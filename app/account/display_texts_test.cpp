// The time texts and paths of the lists, over the cases where a form switches.
#include "app/account/display_texts.hpp"

#include <gtest/gtest.h>

#include "app/bridge/time_texts.hpp"

namespace zv::app::account {
namespace {

using bridge::ZVFastDateFormatter;

TEST(TimeTexts, NotificationTimesNameTheDayOnlyAsFarAsNeeded) {
  const QDateTime now(QDate(2026, 6, 15), QTime(12, 0));
  struct Case {
    QDateTime date;
    const char* text;
  };
  const Case cases[] = {
      {QDateTime(QDate(2026, 6, 15), QTime(0, 0, 5)), "今天 00:00:05"},
      {QDateTime(QDate(2026, 6, 14), QTime(23, 59, 59)), "昨天 23:59:59"},
      {QDateTime(QDate(2026, 3, 3), QTime(8, 7, 6)), "03-03 08:07:06"},
      {QDateTime(QDate(2025, 12, 31), QTime(22, 0, 0)), "2025-12-31 22:00:00"},
      {QDateTime(QDate(2026, 6, 16), QTime(1, 2, 3)), "06-16 01:02:03"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZVFastDateFormatter::notificationTimestamp(c.date, now), QString::fromUtf8(c.text));
  }
  EXPECT_EQ(ZVFastDateFormatter::notificationTimestamp(QDateTime(QDate(2026, 1, 1), QTime(0, 0)),
                                                       QDateTime(QDate(2026, 1, 2), QTime(0, 0))),
            QString::fromUtf8("昨天 00:00:00"));
}

TEST(TimeTexts, TheShortFormTruncatesItsLastField) {
  const QDateTime t(QDate(2026, 2, 9), QTime(7, 5, 3, 999));
  EXPECT_EQ(ZVFastDateFormatter::shortMonthDayTime(t), "02-09 07:05");
}

TEST(PrettyPath, ShortensOnlyWhatLiesInAHomeFolder) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"/Users/", "/Users/"},
      {"/Users/ann/", "~"},
      {"/Users/ann/Documents/a.txt", "~/Documents/a.txt"},
      {"/home/bob//src/x", "~/src/x"},
      {"/home/bob", "~"},
      {"/Volumes/Data/file", "/Volumes/Data/file"},
      {"/tmp/Users/ann/x", "/tmp/Users/ann/x"},
  };
  for (const auto& [path, shown] : cases) EXPECT_EQ(prettyPath(path), shown) << path;
}

}  // namespace
}  // namespace zv::app::account

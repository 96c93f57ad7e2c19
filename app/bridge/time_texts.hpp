#pragma once
// The three fixed time texts of the lists: notifications and transfers, debug-log lines, remote files and update
// dates. Built from the date's fields in the local time zone, with no formatter object kept between calls (they
// run for every shown row). Any thread.
#include <QDateTime>
#include <QString>

namespace zv::app::bridge {

struct ZVFastDateFormatter {
  // "今天 HH:mm:ss", "昨天 HH:mm:ss", "MM-dd HH:mm:ss" within the current year, else "yyyy-MM-dd HH:mm:ss".
  // `now` is the clock's present; tests pass their own.
  static QString notificationTimestamp(const QDateTime& date, const QDateTime& now = QDateTime::currentDateTime());
  // "MM-dd HH:mm".
  static QString shortMonthDayTime(const QDateTime& date);
};

}  // namespace zv::app::bridge

#include "app/bridge/time_texts.hpp"

namespace zv::app::bridge {

QString ZVFastDateFormatter::notificationTimestamp(const QDateTime& date, const QDateTime& now) {
  const QDateTime local = date.toLocalTime();
  const QDate day = local.date();
  const QTime t = local.time();
  const QDate today = now.toLocalTime().date();
  if (day == today) return QString::asprintf("今天 %02d:%02d:%02d", t.hour(), t.minute(), t.second());
  if (day == today.addDays(-1)) return QString::asprintf("昨天 %02d:%02d:%02d", t.hour(), t.minute(), t.second());
  if (day.year() == today.year()) {
    return QString::asprintf("%02d-%02d %02d:%02d:%02d", day.month(), day.day(), t.hour(), t.minute(), t.second());
  }
  return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", day.year(), day.month(), day.day(), t.hour(), t.minute(),
                           t.second());
}

QString ZVFastDateFormatter::shortMonthDayTime(const QDateTime& date) {
  const QDateTime local = date.toLocalTime();
  return QString::asprintf("%02d-%02d %02d:%02d", local.date().month(), local.date().day(), local.time().hour(),
                           local.time().minute());
}

}  // namespace zv::app::bridge

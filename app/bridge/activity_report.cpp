// The daily activity report: one "activity" usage event a day (China Standard Time), again after 900 s.
#include <QCoreApplication>
#include <QTimeZone>

#include "app/bridge/core_service.hpp"

namespace zv::app::bridge {
namespace {

constexpr qint64 kActivityReportSpacingSecs = 900;

// The day changes at midnight in China whatever this machine's zone; without that zone, the system's.
QString activityDayKey(const QDateTime& at) {
  static const QTimeZone china("Asia/Shanghai");
  return (china.isValid() ? at.toTimeZone(china) : at.toLocalTime()).toString(u"yyyy-MM-dd");
}

}  // namespace

void ZVCoreService::reportDailyActivityIfNeeded(const QDateTime& now) {
  if (jwtToken().get().isEmpty()) return;
  const QString day = activityDayKey(now);
  if (day == lastActivityReportDay_ && lastActivityReportAt_ &&
      now < lastActivityReportAt_->addSecs(kActivityReportSpacingSecs)) {
    return;
  }
  // Kept whatever the post's outcome: a failed report is not tried again before the next activation.
  lastActivityReportDay_ = day;
  lastActivityReportAt_ = now;
  tasks_.spawn(this, &ZVCoreService::postActivityEvent);
}

QCoro::Task<> ZVCoreService::postActivityEvent(support::TaskGuard<ZVCoreService> self) {
  if (AccountServices* account = self->accountServices_) {
    const QString kind = QStringLiteral("activity");
    co_await account->postAnalyticsEvent(*self, kind, QByteArray());
  }
}

void ZVCoreService::applicationStateDidChange(Qt::ApplicationState state) {
  if (state == Qt::ApplicationActive) reportDailyActivityIfNeeded();
}

}  // namespace zv::app::bridge

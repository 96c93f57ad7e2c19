// The daily activity report: once a day in China Standard Time, again after 900 s, never while signed out.
#include <QTimeZone>

#include <gmock/gmock.h>

#include "app/fake_core/service_fixture.hpp"

namespace zv::app::bridge::testing {
namespace {

struct RecordedPosts : IdlePresence {
  QCoro::Task<> postAnalyticsEvent(ZVCoreService&, QString kind, QByteArray payload) override {
    posts.push_back(kind + "|" + QString::fromUtf8(payload));
    co_return;
  }
  std::vector<QString> posts;
};

class ActivityReport : public ServiceFixture {
 protected:
  void SetUp() override {
    makeService();
    svc().setAccountServices(&account_);
  }
  void TearDown() override { svc().setAccountServices(nullptr); }
  // The activations' times, in China Standard Time; how many events they posted.
  std::size_t postsAfter(const std::vector<const char*>& chinaTimes) {
    const QTimeZone china("Asia/Shanghai");
    for (const char* at : chinaTimes) {
      svc().reportDailyActivityIfNeeded(QDateTime::fromString(at, Qt::ISODate).toTimeZone(china));
      settle();
    }
    return account_.posts.size();
  }
  RecordedPosts account_;
};

TEST_F(ActivityReport, OnceADayInChinaOrAgainAfter900Seconds) {
  struct Case {
    const char* what;
    std::vector<const char*> activations;  // ISO times with their offset
    std::size_t events;
  };
  const std::vector<Case> cases = {
      {"twice within 15 minutes", {"2026-12-16T10:00:00+08:00", "2026-12-16T10:14:59+08:00"}, 1},
      {"900 s apart", {"2026-12-16T10:00:00+08:00", "2026-12-16T10:15:00+08:00"}, 2},
      {"across midnight in China", {"2026-12-16T23:55:00+08:00", "2026-12-17T00:05:00+08:00"}, 2},
      // 15:55 and 16:05 UTC are those two times: the day follows China, not this machine's zone.
      {"across China's midnight given in UTC", {"2026-12-16T15:55:00Z", "2026-12-16T16:05:00Z"}, 2},
      {"across UTC's midnight only", {"2026-12-16T23:55:00Z", "2026-12-17T00:05:00Z"}, 1},
      {"the clock set back within the day",
       {"2026-12-16T10:00:00+08:00", "2026-12-16T09:50:00+08:00", "2026-12-16T10:14:00+08:00",
        "2026-12-16T10:15:00+08:00"},
       2},
  };
  svc().setJwtToken("token");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ServiceTestAccess::lastActivityReportDay(svc()).clear();
    ServiceTestAccess::lastActivityReportAt(svc()).reset();
    account_.posts.clear();
    EXPECT_EQ(postsAfter(c.activations), c.events);
  }
  // An activity event carries no body.
  EXPECT_THAT(account_.posts, ::testing::Each(QString("activity|")));
}

TEST_F(ActivityReport, SignedOutNothingIsPostedAndNothingRecorded) {
  EXPECT_EQ(postsAfter({"2026-12-16T10:00:00+08:00"}), 0u);
  EXPECT_TRUE(ServiceTestAccess::lastActivityReportDay(svc()).isEmpty());
  EXPECT_FALSE(ServiceTestAccess::lastActivityReportAt(svc()));
  // A token of white space passes this test (the post itself sends nothing for it): the day is recorded.
  svc().setJwtToken(" ");
  EXPECT_EQ(postsAfter({"2026-12-16T10:00:00+08:00"}), 1u);
  EXPECT_EQ(ServiceTestAccess::lastActivityReportDay(svc()), "2026-12-16");
}

}  // namespace
}  // namespace zv::app::bridge::testing

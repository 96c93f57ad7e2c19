// The download's pure rules: which progress reports pass, the state they make, and the request's address.
#include "app/update/update_download.hpp"

#include <gtest/gtest.h>

#include <QUrlQuery>

namespace zv::app::update {
namespace {

TEST(UpdateDownload, ProgressPassesEvery80msAndAtTheTotal) {
  const struct {
    double at;
    std::int64_t written, announced;
    std::optional<std::int64_t> passed;
  } steps[] = {
      {10.00, 100, 1000, 1000},   // the first report
      {10.05, 200, 1000, std::nullopt},
      {10.079, 300, 1000, std::nullopt},
      {10.08, 400, 1000, 1000},
      {10.10, 1000, 1000, 1000},  // the total is always reported
      {10.20, 1000, 0, 5000},     // no length announced: the offer's size
      {10.25, 1200, -1, std::nullopt},
      {10.26, 5000, -1, 5000},
  };
  ProgressThrottle throttle(5000);
  for (const auto& s : steps) EXPECT_EQ(throttle.pass(s.at, s.written, s.announced), s.passed) << s.at;

  // Without a length and without a size nothing counts as the total.
  ProgressThrottle unsized(0);
  EXPECT_EQ(unsized.pass(20.0, 10, -1), std::optional<std::int64_t>(0));
  EXPECT_EQ(unsized.pass(20.01, 20, -1), std::nullopt);
}

TEST(UpdateDownload, TheStateShowsAFractionOfTheBestKnownTotal) {
  ZVAvailableUpdateInfo info;
  info.sizeBytes = 400;
  const struct {
    std::int64_t size, written, total;
    double progress;
    std::int64_t shownTotal;
  } cases[] = {
      {400, 100, 1000, 0.1, 1000}, {400, 100, 0, 0.25, 400}, {0, 100, 0, 1.0, 1},
      {1, 0, 0, 0.0, 1},           {400, 2000, 1000, 1.0, 1000}, {400, -5, 1000, 0.0, 1000},
  };
  for (const auto& c : cases) {
    info.sizeBytes = c.size;
    const auto s = downloadingState(info, c.written, c.total);
    EXPECT_DOUBLE_EQ(s.progress, c.progress) << c.size << " " << c.written << " " << c.total;
    EXPECT_EQ(s.totalBytes, c.shownTotal);
    EXPECT_EQ(s.receivedBytes, c.written);
  }
}

TEST(UpdateDownload, TheAddressCarriesVersionAndDigestAfterItsOwnQuery) {
  ZVAvailableUpdateInfo info;
  info.version = "2.0.0";
  info.build = "7";
  info.downloadURL = QUrl("https://u.example.test/b.tar.gz?a=1");
  info.expectedSHA256 = "0123456789abcdef" + QString(48, u'0');
  EXPECT_EQ(downloadRequestURL(info).toString(),
            "https://u.example.test/b.tar.gz?a=1&v=2.0.0-7&sha=0123456789ab");
  info.expectedSHA256.clear();
  info.downloadURL = QUrl("https://u.example.test/b.tar.gz");
  EXPECT_EQ(downloadRequestURL(info).toString(), "https://u.example.test/b.tar.gz?v=2.0.0-7");
}

}  // namespace
}  // namespace zv::app::update

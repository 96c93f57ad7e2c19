// The sheet's rules as tables: which banner shows, the percentage, the kind and second line of an entry, the body,
// the enabled write buttons, the folder text and the name a download is offered under.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include "app/tools_sheets/remote_files_rules.hpp"

namespace zv::app::tools_sheets {
namespace {

const QString kError = QStringLiteral("网络连接不稳定，请稍后重试");
const QString kStatus = QStringLiteral("已创建文件夹：a");

TEST(RemoteFilesRules, TheBannerShowsProgressThenErrorThenStatus) {
  struct Case {
    const char* what;
    std::optional<TransferProgress> transfer;
    std::optional<QString> error;
    std::optional<QString> status;
    Banner banner;
  };
  const TransferProgress running{QStringLiteral("正在下载 a.bin..."), 0.4};
  const Case cases[] = {
      {"nothing", {}, {}, {}, {}},
      {"status alone", {}, {}, kStatus, {Banner::Kind::status, kStatus, 0}},
      {"the error hides the status", {}, kError, kStatus, {Banner::Kind::error, kError, 0}},
      {"progress hides both", running, kError, kStatus, {Banner::Kind::progress, running.caption, 0.4}},
      {"a progress without caption takes the status", TransferProgress{{}, 0.5}, {}, kStatus,
       {Banner::Kind::progress, kStatus, 0.5}},
      {"and else the general caption", TransferProgress{{}, 0.5}, kError, {},
       {Banner::Kind::progress, QStringLiteral("正在传输..."), 0.5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(bannerFor(c.transfer, c.error, c.status), c.banner);
  }
}

TEST(RemoteFilesRules, PercentagesRoundToTheNearestWholeNumberHalvesUp) {
  const std::pair<double, const char*> cases[] = {
      {0.0, "0%"}, {0.02, "2%"}, {0.004, "0%"}, {0.005, "1%"}, {0.125, "13%"}, {0.994, "99%"}, {0.995, "100%"},
      {1.0, "100%"},
  };
  for (const auto& [fraction, text] : cases) EXPECT_EQ(percentText(fraction), QString::fromUtf8(text)) << fraction;
}

TEST(RemoteFilesRules, AnEntrysKindFollowsItsLastExtensionInAnyCase) {
  struct Case {
    const char* name;
    bool isDir;
    EntryKind kind;
    const char* symbol;
  };
  const Case cases[] = {
      {"Photos.jpg", true, EntryKind::folder, "folder.fill"},
      {"IMG_0001.JPG", false, EntryKind::image, "photo.fill"},
      {"logo.svg", false, EntryKind::image, "photo.fill"},
      {"clip.MoV", false, EntryKind::video, "film.fill"},
      {"song.flac", false, EntryKind::audio, "music.note"},
      {"backup.tar.gz", false, EntryKind::archive, "doc.zipper"},
      {"installer.dmg", false, EntryKind::archive, "doc.zipper"},
      {"paper.PDF", false, EntryKind::pdf, "doc.richtext.fill"},
      {"Makefile", false, EntryKind::document, "doc.fill"},
      {"notes.", false, EntryKind::document, "doc.fill"},
      {"archive.gz.txt", false, EntryKind::document, "doc.fill"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const peer_rpc::RemoteFSItem item{QString::fromUtf8(c.name), QStringLiteral("/x"), c.isDir, 1, 1};
    EXPECT_EQ(entryKind(item), c.kind);
    EXPECT_EQ(entrySymbol(c.kind), QString::fromUtf8(c.symbol));
  }
}

TEST(RemoteFilesRules, AFileRowNamesAFolderOrTheSizeAndTheLocalTime) {
  qputenv("TZ", "UTC");
  const std::int64_t t = QDateTime(QDate(2026, 2, 9), QTime(7, 5, 59), QTimeZone::utc()).toSecsSinceEpoch();
  const struct {
    bool isDir;
    std::int64_t size, modified;
    const char* text;
  } cases[] = {
      {true, 123456, t, "文件夹"},
      {false, 0, 0, "0 bytes"},
      {false, 1500, t, "1.5 kB · 02-09 07:05"},
      {false, 2'000'000, -3, "2.0 MB"},
  };
  for (const auto& c : cases) {
    const peer_rpc::RemoteFSItem item{"n", "/n", c.isDir, c.size, c.modified};
    EXPECT_EQ(entrySubtitle(item), QString::fromUtf8(c.text)) << c.text;
  }
}

TEST(RemoteFilesRules, TheBodyShowsRowsOrExactlyOneOfLoadingErrorAndEmpty) {
  struct Case {
    bool loading, itemsEmpty, folderShown, error;
    Body body;
  };
  const Case cases[] = {
      {true, true, false, false, Body::loading},   // the first listing
      {true, true, true, false, Body::loading},    // an empty folder read again
      {true, false, true, false, Body::list},      // a reload keeps the old rows
      {false, false, true, true, Body::list},      // a failed reload too, under the red banner
      {false, true, true, false, Body::empty},     // an empty folder, never an empty list
      {false, true, false, true, Body::blank},     // the first listing failed: the banner alone says so
      {false, true, true, true, Body::blank},      // an error over an empty folder: not both
      {false, true, false, false, Body::blank},    // nothing asked yet
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bodyFor(c.loading, c.itemsEmpty, c.folderShown, c.error), c.body)
        << c.loading << c.itemsEmpty << c.folderShown << c.error;
  }
  EXPECT_FALSE(canWriteInto(QString(), false)) << "no folder listed yet";
  EXPECT_FALSE(canWriteInto(QStringLiteral("/home/u"), true));
  EXPECT_TRUE(canWriteInto(QStringLiteral("/home/u"), false));
}

TEST(RemoteFilesRules, TheFolderTextSaysReadingOnlyWhileReadingAndShortensTheHome) {
  EXPECT_EQ(folderText(QString(), true), QStringLiteral("正在读取电脑文件夹..."));
  EXPECT_EQ(folderText(QString(), false), QString()) << "the first listing failed";
  EXPECT_EQ(folderText(QStringLiteral("/home/ann/Documents"), false), QStringLiteral("~/Documents"));
  EXPECT_EQ(folderText(QStringLiteral("/home/ann/Documents"), true), QStringLiteral("~/Documents"));
  EXPECT_EQ(folderText(QStringLiteral("/Users/ann"), false), QStringLiteral("~"));
  EXPECT_EQ(folderText(QStringLiteral("/srv/data"), false), QStringLiteral("/srv/data"));
}

TEST(RemoteFilesRules, ADownloadIsOfferedUnderOneSafeNameComponent) {
  const std::pair<QString, QString> cases[] = {
      {QStringLiteral("report.pdf"), QStringLiteral("report.pdf")},
      {QStringLiteral("../x"), QStringLiteral("x")},
      {QStringLiteral("/etc/passwd"), QStringLiteral("passwd")},
      {QStringLiteral("..\\..\\boot.ini"), QStringLiteral("boot.ini")},
      {QStringLiteral(".."), QStringLiteral("download.bin")},
      {QStringLiteral("a/"), QStringLiteral("download.bin")},
      {QString(), QStringLiteral("download.bin")},
      {QStringLiteral(".bashrc"), QStringLiteral("bashrc")},
      {QStringLiteral("bad\nname\x01.txt"), QStringLiteral("badname.txt")},
      {QStringLiteral("  报告 .txt "), QStringLiteral("报告 .txt")},
      {QString(300, QChar(0x6587)), QString(85, QChar(0x6587))},  // 3 bytes each, at most 255
  };
  for (const auto& [host, local] : cases) EXPECT_EQ(saveFileName(host), local) << host.toStdString();
  EXPECT_EQ(lastPathComponent(QStringLiteral("/home/u/Downloads/ZVRemote/a_2.bin")), QStringLiteral("a_2.bin"));
}

}  // namespace
}  // namespace zv::app::tools_sheets

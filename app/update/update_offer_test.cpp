// The release manifest and the offer made of it: which documents read, which "linux" entries are complete, how
// the download address resolves, and what the offer carries.
#include "app/update/update_offer.hpp"

#include <gtest/gtest.h>

#include "app/update/release_manifest.hpp"

namespace zv::app::update {
namespace {

const QUrl kBase(QStringLiteral("https://updates.example.test"));
const QString kDigest = QString(64, u'a');

std::optional<ZVAvailableUpdateInfo> offerOf(const QByteArray& json) {
  const auto manifest = decodeReleaseManifest(json);
  if (!manifest) return std::nullopt;
  const auto release = validateLinuxEntry(*manifest, kBase);
  if (!release) return std::nullopt;
  return makeOffer(*release, *manifest);
}

QByteArray entry(const QString& fields) {
  return QStringLiteral(R"({"updated_at":" 2025-03-01 ","linux":{%1}})").arg(fields).toUtf8();
}

QString complete(const QString& extra = {}) {
  return QStringLiteral(R"("version":"1.4.2","build":"87","download_url":"/downloads/z.tar.gz","sha256":"%1"%2)")
      .arg(kDigest, extra);
}

TEST(ReleaseManifest, ReadsOnlyDocumentsOfTheListedTypes) {
  const struct {
    const char* json;
    bool reads;
  } cases[] = {
      {R"({})", true},
      {R"({"product":"ZVRemote","extra":[1,2],"linux":{"unknown":{"x":1}},"ios":{"channel":"beta"}})", true},
      {R"({"linux":null,"ios":null,"product":null})", true},
      {R"({"linux":{"size_bytes":"12"}})", false},
      {R"({"linux":{"size_bytes":1.5}})", false},
      {R"({"linux":{"version":2}})", false},
      {R"({"linux":[]})", false},
      {R"({"ios":{"channel":1}})", false},
      {R"({"updated_at":5})", false},
      {R"([])", false},
      {R"(not json)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeReleaseManifest(QByteArray(c.json)).has_value(), c.reads) << c.json;
}

TEST(ReleaseManifest, AnEntryIsCompleteOnlyWithEverythingAnUpdateNeeds) {
  const struct {
    QByteArray json;
    bool complete;
    const char* why;
  } cases[] = {
      {entry(complete()), true, "complete"},
      {R"({"linux":null})", false, "a null linux entry"},
      {QStringLiteral(R"({"macos":{%1}})").arg(complete()).toUtf8(), false, "only a macos entry"},
      {entry(R"("build":"87","download_url":"/a","sha256":")" + kDigest + "\""), false, "no version"},
      {entry(R"("version":" ","build":"87","download_url":"/a","sha256":")" + kDigest + "\""), false, "a blank version"},
      {entry(R"("version":"1.4.2","build":"   ","download_url":"/a","sha256":")" + kDigest + "\""), false, "a blank build"},
      {entry(R"("version":"1.4/2","build":"87","download_url":"/a","sha256":")" + kDigest + "\""), false,
       "a version that cannot be a file name"},
      {entry(R"("version":".1","build":"87","download_url":"/a","sha256":")" + kDigest + "\""), false,
       "a version with a leading dot"},
      {entry(R"("version":"1.4.2","build":"8 7","download_url":"/a","sha256":")" + kDigest + "\""), false,
       "a build with a space inside"},
      {entry(R"("version":"1.4.2","build":"87","download_url":"http://h/a","sha256":")" + kDigest + "\""), false,
       "an http address"},
      {entry(R"("version":"1.4.2","build":"87","sha256":")" + kDigest + "\""), false, "no address"},
      {entry(R"("version":"1.4.2","build":"87","download_url":"/a")"), false, "no digest"},
      {entry(R"("version":"1.4.2","build":"87","download_url":"/a","sha256":")" + QString(63, u'a') + "\""), false,
       "a 63-character digest"},
      {entry(R"("version":"1.4.2","build":"87","download_url":"/a","sha256":")" + QString(65, u'a') + "\""), false,
       "a 65-character digest"},
      {entry(R"("version":"1.4.2","build":"87","download_url":"/a","sha256":" )" + QString(64, u'z') + " \""), true,
       "64 characters of anything, trimmed"},
      {entry(complete(R"(,"size_bytes":536870912)")), true, "512 MiB, the most a bundle may be"},
      {entry(complete(R"(,"size_bytes":536870913)")), false, "a byte more than a bundle may be"},
      {entry(complete(R"(,"size_bytes":9223372036854775807)")), false, "the largest size a manifest can say"},
  };
  for (const auto& c : cases) EXPECT_EQ(offerOf(c.json).has_value(), c.complete) << c.why;
}

TEST(ReleaseManifest, DownloadAddressesResolveToHttpsOnly) {
  const struct {
    std::optional<QString> text;
    std::optional<QString> url;
  } cases[] = {
      {QStringLiteral("https://cdn.example.test/a/b.tar.gz?x=1"), QStringLiteral("https://cdn.example.test/a/b.tar.gz?x=1")},
      {QStringLiteral("  /downloads/b.tar.gz \n"), QStringLiteral("https://updates.example.test/downloads/b.tar.gz")},
      {QStringLiteral("//mirror.example.test/b.tar.gz"), QStringLiteral("https://mirror.example.test/b.tar.gz")},
      {QStringLiteral("http://cdn.example.test/b.tar.gz"), std::nullopt},
      {QStringLiteral("HTTPS://cdn.example.test/b.tar.gz"), std::nullopt},
      {QStringLiteral("ftp://cdn.example.test/b.tar.gz"), std::nullopt},
      {QStringLiteral("b.tar.gz"), std::nullopt},
      {QStringLiteral("https://"), std::nullopt},
      {QStringLiteral("https://exa mple.test/b"), std::nullopt},
      {QStringLiteral("   "), std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto url = resolveDownloadURL(c.text, kBase);
    EXPECT_EQ(url ? std::optional(url->toString()) : std::nullopt, c.url) << c.text.value_or("(none)").toStdString();
  }
  // Without an update host a path resolves to nothing.
  EXPECT_FALSE(resolveDownloadURL(QStringLiteral("/downloads/b.tar.gz"), QUrl()));
}

TEST(ReleaseManifest, TheOfferCarriesTheTrimmedEntry) {
  const auto offer = offerOf(entry(QStringLiteral(
      R"("version":" v1.4.2\n","build":" 87 ","download_url":"/downloads/z.tar.gz","sha256":"%1",)"
      R"("size_bytes":87300000,"notes":"  修复若干问题 \n")").arg(QString(64, u'A'))));
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->version, "v1.4.2");
  EXPECT_EQ(offer->build, "87");
  EXPECT_EQ(offer->expectedSHA256, kDigest);
  EXPECT_EQ(offer->downloadURL, QUrl("https://updates.example.test/downloads/z.tar.gz"));
  EXPECT_EQ(offer->sizeBytes, 87300000);
  EXPECT_EQ(offer->sizeLabel, "87.3 MB");
  EXPECT_EQ(offer->notes, QString::fromUtf8("修复若干问题"));
  EXPECT_EQ(offer->updatedAt, "2025-03-01");
  EXPECT_EQ(offer->channelLabel, "Linux");
  EXPECT_EQ(offer->displayTag(), "v1.4.2 (Build 87)");

  const auto capital = offerOf(entry(complete().replace("1.4.2", "V1.4.2")));
  EXPECT_EQ(capital->displayTag(), "vV1.4.2 (Build 87)");
}

TEST(ReleaseManifest, TheSizeLabelIsTheManifestsOrAFormattedSize) {
  const struct {
    QString extra;
    std::int64_t sizeBytes;
    QString label;
  } cases[] = {
      {R"(,"size_label":" 87 MB ","size_bytes":1)", 1, "87 MB"},
      {R"(,"size_label":"  ","size_bytes":0)", 0, ""},
      {R"(,"size_bytes":512000)", 512000, "512 KB"},
      {R"(,"size_bytes":-5)", -5, ""},
      {{}, 0, ""},
  };
  for (const auto& c : cases) {
    const auto offer = offerOf(entry(complete(c.extra)));
    ASSERT_TRUE(offer) << c.extra.toStdString();
    EXPECT_EQ(offer->sizeBytes, c.sizeBytes) << c.extra.toStdString();
    EXPECT_EQ(offer->sizeLabel, c.label) << c.extra.toStdString();
  }
}

TEST(ReleaseManifest, OffersAreEqualFieldByField) {
  const QByteArray json = entry(complete());
  EXPECT_EQ(offerOf(json), offerOf(json));
  const QByteArray otherDate = QByteArray(json).replace("2025-03-01", "2025-03-02");
  EXPECT_NE(offerOf(json), offerOf(otherDate));
  EXPECT_NE(offerOf(json), offerOf(entry(complete(R"(,"notes":"x")"))));
}

}  // namespace
}  // namespace zv::app::update

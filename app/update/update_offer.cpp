#include "app/update/update_offer.hpp"

#include <algorithm>

#include <QLocale>

#include "app/update/bundle/bundle_layout.hpp"
#include "app/update/update_texts.hpp"

namespace zv::app::update {
namespace {

std::optional<QString> trimmedNonEmpty(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  QString trimmed = text->trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

// Version and build become part of file names and of the download's query.
std::optional<QString> nameText(const std::optional<QString>& text) {
  auto trimmed = trimmedNonEmpty(text);
  if (!trimmed || !bundle::isSafeNameText(trimmed->toStdString())) return std::nullopt;
  return trimmed;
}

}  // namespace

QString ZVAvailableUpdateInfo::formatVersionLabel(const QString& separator) const {
  return (version.startsWith(u'v') ? version : u'v' + version) + separator + build + u')';
}

QString ZVAvailableUpdateInfo::displayTag() const { return formatVersionLabel(QStringLiteral(" (Build ")); }


std::optional<QUrl> resolveDownloadURL(const std::optional<QString>& text, const QUrl& updateBase) {
  const auto trimmed = trimmedNonEmpty(text);
  if (!trimmed) return std::nullopt;
  QUrl url;
  if (trimmed->startsWith(QStringLiteral("https://"))) {
    url = QUrl(*trimmed, QUrl::StrictMode);
  } else if (trimmed->startsWith(u'/')) {
    const QUrl reference(*trimmed, QUrl::StrictMode);
    if (!reference.isValid()) return std::nullopt;
    url = updateBase.resolved(reference);
  } else {
    return std::nullopt;
  }
  if (!url.isValid() || url.scheme().toLower() != u"https" || url.host().isEmpty()) return std::nullopt;
  return url;
}

std::optional<ValidatedRelease> validateLinuxEntry(const ZVReleaseManifest& manifest, const QUrl& updateBase) {
  if (!manifest.linux_release) return std::nullopt;
  const ZVLinuxReleaseInfo& entry = *manifest.linux_release;
  auto version = nameText(entry.version);
  if (!version) return std::nullopt;
  auto build = nameText(entry.build);
  if (!build) return std::nullopt;
  auto url = resolveDownloadURL(entry.download_url, updateBase);
  if (!url) return std::nullopt;
  if (!entry.sha256) return std::nullopt;
  // Only the length here: other characters can never match a computed digest.
  QString digest = entry.sha256->trimmed().toLower();
  if (digest.size() != 64) return std::nullopt;
  // An offer no download may fetch is no offer.
  if (entry.size_bytes && *entry.size_bytes > kMaxBundleBytes) return std::nullopt;
  // Only a link for the user to follow: one that does not resolve is left out, the release stays.
  QUrl package = resolveDownloadURL(entry.package_url, updateBase).value_or(QUrl());
  return ValidatedRelease{std::move(*version), std::move(*build), std::move(*url), std::move(digest),
                          std::move(package), entry};
}

ZVAvailableUpdateInfo makeOffer(const ValidatedRelease& release, const ZVReleaseManifest& manifest) {
  ZVAvailableUpdateInfo info;
  info.version = release.version;
  info.build = release.build;
  info.downloadURL = release.downloadURL;
  info.expectedSHA256 = release.expectedSHA256;
  info.sizeBytes = release.entry.size_bytes.value_or(0);
  if (const auto label = trimmedNonEmpty(release.entry.size_label)) {
    info.sizeLabel = *label;
  } else if (info.sizeBytes >= 1) {
    info.sizeLabel = byteCountLabel(info.sizeBytes);
  }
  info.notes = release.entry.notes.value_or(QString()).trimmed();
  info.updatedAt = manifest.updated_at.value_or(QString()).trimmed();
  info.channelLabel = texts::channelLabel();
  info.packageURL = release.packageURL;
  return info;
}

QString byteCountLabel(std::int64_t bytes) {
  const QLocale locale;
  if (bytes < 1000 * 1000) return locale.toString(static_cast<qlonglong>(std::max<std::int64_t>(1, (bytes + 500) / 1000))) + QStringLiteral(" KB");
  return locale.toString(static_cast<double>(bytes) / 1e6, 'f', 1) + QStringLiteral(" MB");
}

}  // namespace zv::app::update

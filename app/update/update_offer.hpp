#pragma once
// The update offer: what the check makes of a manifest's validated "linux" entry once the version gate found it
// newer, and what the download, verification and installation work from. The entry's validation and the
// resolution of its download address are here too.
#include <cstdint>
#include <optional>

#include <QString>
#include <QUrl>

#include "app/update/release_manifest.hpp"

namespace zv::app::update {

struct ZVAvailableUpdateInfo {
  QString version;         // trimmed; a leading "v" stays
  QString build;           // trimmed
  std::int64_t sizeBytes = 0;
  QString sizeLabel;
  QString notes;
  QUrl downloadURL;        // always https
  QString expectedSHA256;  // lower case, 64 characters
  QString updatedAt;
  QString channelLabel;
  // The release's Debian package, for an installation the system's package manager owns; empty when the
  // manifest names none (or none that resolves to https).
  QUrl packageURL;

  bool operator==(const ZVAvailableUpdateInfo&) const = default;

  // "v" + version (no second "v" when it begins with a lower-case one) + separator + build + ")".
  QString formatVersionLabel(const QString& separator) const;
  // "v1.4.2 (Build 87)".
  QString displayTag() const;
};

// What a release bundle may be at most, whatever a manifest says: a release of this program is tens of MB, and a
// download is never allowed to grow beyond this on disk.
inline constexpr std::int64_t kMaxBundleBytes = std::int64_t{512} << 20;

// A "linux" entry that has everything an update needs.
struct ValidatedRelease {
  QString version;
  QString build;
  QUrl downloadURL;
  QString expectedSHA256;
  QUrl packageURL;  // empty when none resolves
  ZVLinuxReleaseInfo entry;
};

// The entry, validated: present; version and build present, trimmed not empty, and texts that may go into a file
// name (bundle::isSafeNameText); an address that resolves; a digest of 64 characters once trimmed; no size above
// kMaxBundleBytes. None (the release information is incomplete) at the first that fails.
std::optional<ValidatedRelease> validateLinuxEntry(const ZVReleaseManifest& manifest, const QUrl& updateBase);

// A download address: "https://..." as it is, a text beginning with "/" resolved against the update base (a path
// keeps the update host, "//host/..." takes the base's scheme), anything else none; the result must be https
// with a host.
std::optional<QUrl> resolveDownloadURL(const std::optional<QString>& text, const QUrl& updateBase);

ZVAvailableUpdateInfo makeOffer(const ValidatedRelease& release, const ZVReleaseManifest& manifest);

// A size as the offer shows it when the manifest gives no label: decimal kilobytes below a megabyte, megabytes
// with one decimal above, in the user's locale.
QString byteCountLabel(std::int64_t bytes);

}  // namespace zv::app::update

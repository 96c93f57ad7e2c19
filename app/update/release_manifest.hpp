#pragma once
// The release manifest: the small JSON document on the update host ("/downloads/release.json") that describes
// the newest release for each platform. The application reads only its "linux" entry; "ios" is decoded (so that
// a wrong type in it makes the document unreadable, as anywhere) and never read. Every key may be missing, null
// counts as missing, unknown keys are ignored, and a listed key of another JSON type makes the whole document
// unreadable.
#include <cstdint>
#include <optional>

#include <QByteArrayView>
#include <QString>

#include <boost/json/value.hpp>

namespace zv::app::update {

struct ZVLinuxReleaseInfo {
  std::optional<QString> version;       // with or without a leading "v"
  std::optional<QString> build;
  std::optional<QString> download_url;  // "https://..." or a path on the update host
  std::optional<std::int64_t> size_bytes;
  std::optional<QString> size_label;
  std::optional<QString> sha256;        // of the bundle, 64 hexadecimal digits
  std::optional<QString> notes;
  std::optional<QString> package_url;   // the release's Debian package: "https://..." or a path on the update host
  static std::optional<ZVLinuxReleaseInfo> fromJson(const boost::json::value& v);
};

struct ZVIOSReleaseInfo {
  std::optional<QString> channel;
  std::optional<QString> version;
  std::optional<QString> build;
  std::optional<QString> testflight_url;
  std::optional<QString> app_store_url;
  std::optional<QString> notes;
  static std::optional<ZVIOSReleaseInfo> fromJson(const boost::json::value& v);
};

struct ZVReleaseManifest {
  std::optional<QString> product;
  std::optional<QString> updated_at;  // free text
  std::optional<ZVLinuxReleaseInfo> linux_release;  // the key "linux" (a macro name in GNU modes)
  std::optional<ZVIOSReleaseInfo> ios;
  static std::optional<ZVReleaseManifest> fromJson(const boost::json::value& v);
};

// The manifest in a JSON text; none when the text is not JSON or not a manifest.
std::optional<ZVReleaseManifest> decodeReleaseManifest(QByteArrayView bytes);

}  // namespace zv::app::update

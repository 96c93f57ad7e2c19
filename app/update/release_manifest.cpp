#include "app/update/release_manifest.hpp"

#include "app/support/json.hpp"

namespace zv::app::update {

using support::json::ObjectReader;

std::optional<ZVLinuxReleaseInfo> ZVLinuxReleaseInfo::fromJson(const boost::json::value& v) {
  ObjectReader r(v);
  ZVLinuxReleaseInfo info;
  info.version = r.optional<QString>("version");
  info.build = r.optional<QString>("build");
  info.download_url = r.optional<QString>("download_url");
  info.size_bytes = r.optional<std::int64_t>("size_bytes");
  info.size_label = r.optional<QString>("size_label");
  info.sha256 = r.optional<QString>("sha256");
  info.notes = r.optional<QString>("notes");
  info.package_url = r.optional<QString>("package_url");
  return r.result(std::move(info));
}

std::optional<ZVIOSReleaseInfo> ZVIOSReleaseInfo::fromJson(const boost::json::value& v) {
  ObjectReader r(v);
  ZVIOSReleaseInfo info;
  info.channel = r.optional<QString>("channel");
  info.version = r.optional<QString>("version");
  info.build = r.optional<QString>("build");
  info.testflight_url = r.optional<QString>("testflight_url");
  info.app_store_url = r.optional<QString>("app_store_url");
  info.notes = r.optional<QString>("notes");
  return r.result(std::move(info));
}

std::optional<ZVReleaseManifest> ZVReleaseManifest::fromJson(const boost::json::value& v) {
  ObjectReader r(v);
  ZVReleaseManifest m;
  m.product = r.optional<QString>("product");
  m.updated_at = r.optional<QString>("updated_at");
  m.linux_release = r.optional<ZVLinuxReleaseInfo>("linux");
  m.ios = r.optional<ZVIOSReleaseInfo>("ios");
  return r.result(std::move(m));
}

std::optional<ZVReleaseManifest> decodeReleaseManifest(QByteArrayView bytes) {
  return support::json::decode<ZVReleaseManifest>(bytes);
}

}  // namespace zv::app::update

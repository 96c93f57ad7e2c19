#include "app/bridge/remote_device_model.hpp"

#include "app/support/json.hpp"

namespace zv::app::bridge {

bool RemoteDeviceModel::isDesktop() const {
  const QString p = platform.toLower();
  return p == u"macos" || p == u"windows" || p == u"linux";
}

bool RemoteDeviceModel::isControllableHost() const { return role.toLower() != u"client"; }

std::optional<RemoteDeviceModel> RemoteDeviceModel::fromJson(const boost::json::value& v) {
  support::json::ObjectReader r(v);
  RemoteDeviceModel d;
  d.device_id = r.required<QString>("device_id");
  d.device_name = r.required<QString>("device_name");
  d.platform = r.required<QString>("platform");
  d.role = r.required<QString>("role");
  d.os_version = r.required<QString>("os_version");
  d.online = r.required<bool>("online");
  d.busy = r.required<bool>("busy");
  d.privacy_mode_active = r.required<bool>("privacy_mode_active");
  d.screen_width = r.required<std::uint16_t>("screen_width");
  d.screen_height = r.required<std::uint16_t>("screen_height");
  d.max_fps = r.required<std::uint16_t>("max_fps");
  d.last_seen_unix = r.required<std::int64_t>("last_seen_unix");
  d.identity_pubkey = r.optional<QString>("identity_pubkey");
  d.app_version = r.optional<QString>("app_version");
  d.hardware_model = r.optional<QString>("hardware_model");
  d.hardware_identifier = r.optional<QString>("hardware_identifier");
  d.chip_name = r.optional<QString>("chip_name");
  d.os_build = r.optional<QString>("os_build");
  return r.result(std::move(d));
}

boost::json::object RemoteDeviceModel::toJson() const {
  using support::json::toJsonString;
  boost::json::object o{{"device_id", toJsonString(device_id)},
                        {"device_name", toJsonString(device_name)},
                        {"platform", toJsonString(platform)},
                        {"role", toJsonString(role)},
                        {"os_version", toJsonString(os_version)},
                        {"online", online},
                        {"busy", busy},
                        {"privacy_mode_active", privacy_mode_active},
                        {"screen_width", screen_width},
                        {"screen_height", screen_height},
                        {"max_fps", max_fps},
                        {"last_seen_unix", last_seen_unix}};
  support::json::putOptional(o, "identity_pubkey", identity_pubkey);
  support::json::putOptional(o, "app_version", app_version);
  support::json::putOptional(o, "hardware_model", hardware_model);
  support::json::putOptional(o, "hardware_identifier", hardware_identifier);
  support::json::putOptional(o, "chip_name", chip_name);
  support::json::putOptional(o, "os_build", os_build);
  return o;
}

}  // namespace zv::app::bridge

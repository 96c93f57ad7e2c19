#pragma once
// The device record of the account's device list, as the core's device-list slot and the server send it.
#include <cstdint>
#include <optional>

#include <QString>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

namespace zv::app::bridge {

struct RemoteDeviceModel {
  QString device_id;
  QString device_name;
  QString platform;
  QString role;
  QString os_version;
  bool online = false;
  bool busy = false;
  bool privacy_mode_active = false;
  std::uint16_t screen_width = 0;
  std::uint16_t screen_height = 0;
  std::uint16_t max_fps = 0;
  std::int64_t last_seen_unix = 0;
  std::optional<QString> identity_pubkey;
  std::optional<QString> app_version;
  std::optional<QString> hardware_model;
  std::optional<QString> hardware_identifier;
  std::optional<QString> chip_name;
  std::optional<QString> os_build;

  // All 18 fields, in declaration order; an absent optional never equals a present one, even an empty one.
  friend bool operator==(const RemoteDeviceModel&, const RemoteDeviceModel&) = default;

  // "macos", "windows" or "linux", in any letter case.
  bool isDesktop() const;
  // Any role but "client", in any letter case.
  bool isControllableHost() const;

  static std::optional<RemoteDeviceModel> fromJson(const boost::json::value& v);
  // The fields in declaration order; an absent optional one is left out (never null).
  boost::json::object toJson() const;
};

}  // namespace zv::app::bridge

#pragma once
// The account server's record of one device, the platform and role enumerations it carries, and the
// records of the sign-in calls. All are written and read by the record engine (json_record.hpp).
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/messages/json_record.hpp"
#include "core/runtime/error.hpp"
#include "core/runtime/uuid.hpp"

namespace zv::messages {

enum class DevicePlatform : std::uint8_t { macos, windows, ios, android, linux };
enum class DeviceRole : std::uint8_t { host, client, both };

// The C interface's codes: platform 0..3 select macos, windows, ios, android and every other code means
// macos (a device announced through the C interface is never linux); role 0 is host, 1 client, any other both.
DevicePlatform platform_from_code(std::int64_t code);
DeviceRole role_from_code(std::int64_t code);

struct DeviceInfo {
  Uuid device_id;
  std::string device_name;
  DevicePlatform platform{};
  DeviceRole role{};
  std::string os_version;
  bool online = false;
  bool busy = false;
  bool privacy_mode_active = false;
  std::uint16_t screen_width = 0;
  std::uint16_t screen_height = 0;
  std::uint16_t max_fps = 0;
  std::int64_t last_seen_unix = 0;
  // The six announced texts read as empty when their keys are absent (never when null).
  std::string identity_pubkey;
  std::string app_version;
  std::string hardware_model;
  std::string hardware_identifier;
  std::string chip_name;
  std::string os_build;

  friend bool operator==(const DeviceInfo&, const DeviceInfo&) = default;
};

struct AuthResponse {
  std::string access_token;
  std::int64_t token_expires_at_unix = 0;
  Uuid user_id;
  std::string email;
  std::string display_name;
  std::optional<Uuid> device_id;

  friend bool operator==(const AuthResponse&, const AuthResponse&) = default;
};

struct LoginRequest {
  std::string email;
  std::string password;
  std::optional<Uuid> device_id;
};

struct RegisterRequest {
  std::string email;
  std::string password;
  std::string display_name;
  std::optional<Uuid> device_id;
  std::optional<std::string> verification_code;
};

// The device list handed to the application: "[" records separated by "," "]", "[]" when empty.
std::string write_device_list(std::span<const DeviceInfo> devices);

// An account server's answer body: exactly one AuthResponse object with nothing but white space around it.
Result<AuthResponse> read_auth_response(std::string_view body);

// Appends `auth` to `w` as a generic JSON object: keys in sorted byte order (access_token, device_id,
// display_name, email, token_expires_at_unix, user_id), device_id left out when it is none.
void write_auth_response_generic(json::Writer& w, const AuthResponse& auth);

constexpr auto json_descriptor(json::Tag<DevicePlatform>) {
  return json::enumeration<DevicePlatform>("DevicePlatform", "macos", "windows", "ios", "android", "linux");
}

constexpr auto json_descriptor(json::Tag<DeviceRole>) {
  return json::enumeration<DeviceRole>("DeviceRole", "host", "client", "both");
}

constexpr auto json_descriptor(json::Tag<DeviceInfo>) {
  using namespace json;
  using T = DeviceInfo;
  return record<T>("DeviceInfo", field("device_id", &T::device_id), field("device_name", &T::device_name),
                   field("platform", &T::platform), field("role", &T::role), field("os_version", &T::os_version),
                   field("online", &T::online), field("busy", &T::busy),
                   field("privacy_mode_active", &T::privacy_mode_active), field("screen_width", &T::screen_width),
                   field("screen_height", &T::screen_height), field("max_fps", &T::max_fps),
                   field("last_seen_unix", &T::last_seen_unix), defaulted("identity_pubkey", &T::identity_pubkey),
                   defaulted("app_version", &T::app_version), defaulted("hardware_model", &T::hardware_model),
                   defaulted("hardware_identifier", &T::hardware_identifier),
                   defaulted("chip_name", &T::chip_name), defaulted("os_build", &T::os_build));
}

constexpr auto json_descriptor(json::Tag<AuthResponse>) {
  using namespace json;
  using T = AuthResponse;
  return record<T>("AuthResponse", field("access_token", &T::access_token),
                   field("token_expires_at_unix", &T::token_expires_at_unix), field("user_id", &T::user_id),
                   field("email", &T::email), field("display_name", &T::display_name),
                   field("device_id", &T::device_id));
}

constexpr auto json_descriptor(json::Tag<LoginRequest>) {
  using namespace json;
  using T = LoginRequest;
  return record<T>("LoginRequest", field("email", &T::email), field("password", &T::password),
                   field("device_id", &T::device_id));
}

constexpr auto json_descriptor(json::Tag<RegisterRequest>) {
  using namespace json;
  using T = RegisterRequest;
  return record<T>("RegisterRequest", field("email", &T::email), field("password", &T::password),
                   field("display_name", &T::display_name), field("device_id", &T::device_id),
                   field("verification_code", &T::verification_code));
}

}  // namespace zv::messages

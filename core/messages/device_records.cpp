#include "core/messages/device_records.hpp"

namespace zv::messages {

DevicePlatform platform_from_code(std::int64_t code) {
  return code >= 0 && code <= 3 ? static_cast<DevicePlatform>(code) : DevicePlatform::macos;
}

DeviceRole role_from_code(std::int64_t code) {
  return code == 0 ? DeviceRole::host : code == 1 ? DeviceRole::client : DeviceRole::both;
}

std::string write_device_list(std::span<const DeviceInfo> devices) {
  std::string out;
  json::Writer w(out);
  w.begin_array();
  for (const auto& d : devices) json::write(w, d);
  w.end_array();
  return out;
}

Result<AuthResponse> read_auth_response(std::string_view body) { return json::decode<AuthResponse>(body); }

void write_auth_response_generic(json::Writer& w, const AuthResponse& auth) {
  w.begin_object();
  w.key("access_token");
  w.string(auth.access_token);
  if (auth.device_id) {
    w.key("device_id");
    w.uuid(*auth.device_id);
  }
  w.key("display_name");
  w.string(auth.display_name);
  w.key("email");
  w.string(auth.email);
  w.key("token_expires_at_unix");
  w.signed_integer(auth.token_expires_at_unix);
  w.key("user_id");
  w.uuid(auth.user_id);
  w.end_object();
}

}  // namespace zv::messages

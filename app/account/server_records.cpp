#include "app/account/server_records.hpp"

#include "app/support/json.hpp"

namespace zv::app::account {

using support::json::ObjectReader;

std::optional<ServerAuthResponseDTO> ServerAuthResponseDTO::fromJson(const boost::json::value& v) {
  ObjectReader r(v);
  ServerAuthResponseDTO d;
  d.access_token = r.required<QString>("access_token");
  d.token_expires_at_unix = r.optional<std::int64_t>("token_expires_at_unix");
  d.user_id = r.required<QString>("user_id");
  d.email = r.required<QString>("email");
  d.display_name = r.required<QString>("display_name");
  d.device_id = r.optional<QString>("device_id");
  return r.result(std::move(d));
}

std::optional<ServerSendRegisterCodeDTO> ServerSendRegisterCodeDTO::fromJson(const boost::json::value& v) {
  ObjectReader r(v);
  ServerSendRegisterCodeDTO d;
  d.sent = r.required<bool>("sent");
  d.expires_in_secs = r.required<std::int64_t>("expires_in_secs");
  d.cooldown_secs = r.required<std::int64_t>("cooldown_secs");
  return r.result(d);
}

std::optional<ServerAppleWebInitDTO> ServerAppleWebInitDTO::fromJson(const boost::json::value& v) {
  ObjectReader r(v);
  ServerAppleWebInitDTO d;
  d.poll_token = r.required<QString>("poll_token");
  d.authorize_url = r.required<QString>("authorize_url");
  return r.result(std::move(d));
}

std::optional<ServerAppleWebPollDTO> ServerAppleWebPollDTO::fromJson(const boost::json::value& v) {
  ObjectReader r(v);
  ServerAppleWebPollDTO d;
  d.status = r.required<QString>("status");
  d.auth = r.optional<ServerAuthResponseDTO>("auth");
  d.error_code = r.optional<QString>("error_code");
  return r.result(std::move(d));
}

std::optional<ServerErrorDTO> ServerErrorDTO::fromJson(const boost::json::value& v) {
  ObjectReader r(v);
  ServerErrorDTO d;
  d.error = r.optional<QString>("error");
  d.retry_after_secs = r.optional<std::int64_t>("retry_after_secs");
  return r.result(std::move(d));
}

boost::json::object ServerUpdateVoiceSettingsDTO::toJson() const {
  boost::json::object o;
  support::json::putOptional(o, "api_key", api_key);
  o["clear_key"] = clear_key;
  support::json::putOptional(o, "endpoint", endpoint);
  support::json::putOptional(o, "model", model);
  return o;
}

}  // namespace zv::app::account

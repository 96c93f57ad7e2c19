#pragma once
// The account server's REST records: the answers of the sign-in calls, the error body of every call, and the
// voice-settings upload. Keys are the JSON keys, matched exactly; unknown keys are ignored.
#include <cstdint>
#include <optional>

#include <QString>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

namespace zv::app::account {

struct ServerAuthResponseDTO {
  QString access_token;
  std::optional<std::int64_t> token_expires_at_unix;
  QString user_id;
  QString email;
  QString display_name;
  std::optional<QString> device_id;
  static std::optional<ServerAuthResponseDTO> fromJson(const boost::json::value& v);
  friend bool operator==(const ServerAuthResponseDTO&, const ServerAuthResponseDTO&) = default;
};

struct ServerSendRegisterCodeDTO {
  bool sent = false;
  std::int64_t expires_in_secs = 0;
  std::int64_t cooldown_secs = 0;
  static std::optional<ServerSendRegisterCodeDTO> fromJson(const boost::json::value& v);
};

struct ServerAppleWebInitDTO {
  QString poll_token;
  QString authorize_url;
  static std::optional<ServerAppleWebInitDTO> fromJson(const boost::json::value& v);
};

struct ServerAppleWebPollDTO {
  QString status;
  std::optional<ServerAuthResponseDTO> auth;
  std::optional<QString> error_code;
  static std::optional<ServerAppleWebPollDTO> fromJson(const boost::json::value& v);
};

struct ServerErrorDTO {
  std::optional<QString> error;
  std::optional<std::int64_t> retry_after_secs;
  static std::optional<ServerErrorDTO> fromJson(const boost::json::value& v);
};

struct ServerUpdateVoiceSettingsDTO {
  std::optional<QString> api_key;
  bool clear_key = false;
  std::optional<QString> endpoint;
  std::optional<QString> model;
  // An absent member is left out, never null.
  boost::json::object toJson() const;
};

}  // namespace zv::app::account

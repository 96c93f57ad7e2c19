#pragma once
// The messages of the signaling socket: one JSON object per text frame, tagged by "type", with the
// message's fields beside the tag. The node writes ClientToServerMsg and reads ServerToClientMsg; both
// families can be written and read (the development server speaks the other side).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/messages/device_records.hpp"
#include "core/messages/json_record.hpp"
#include "core/messages/signaling_records.hpp"
#include "core/runtime/error.hpp"
#include "core/runtime/uuid.hpp"

namespace zv::messages {

namespace client_to_server {

struct RegisterPresence {
  Uuid device_id;
  std::string device_name;
  DevicePlatform platform{};
  DeviceRole role{};
  std::string os_version;
  std::uint16_t screen_width = 0;
  std::uint16_t screen_height = 0;
  std::uint16_t max_fps = 0;
  std::string identity_pubkey;
  std::string app_version;
  std::string hardware_model;
  std::string hardware_identifier;
  std::string chip_name;
  std::string os_build;
  std::string network_env;
  friend bool operator==(const RegisterPresence&, const RegisterPresence&) = default;
};

struct UpdateHostStatus {
  std::uint16_t screen_width = 0;
  std::uint16_t screen_height = 0;
  bool privacy_mode_active = false;
  bool busy = false;
  friend bool operator==(const UpdateHostStatus&, const UpdateHostStatus&) = default;
};

struct DialSession {
  Uuid target_device_id;
  std::uint16_t preferred_fps = 0;
  StreamQualityPreset quality_preset = StreamQualityPreset::balanced;
  bool enable_audio = false;
  friend bool operator==(const DialSession&, const DialSession&) = default;
};

struct AcceptSession {
  Uuid session_id;
  friend bool operator==(const AcceptSession&, const AcceptSession&) = default;
};

struct RejectSession {
  Uuid session_id;
  std::string reason;
  friend bool operator==(const RejectSession&, const RejectSession&) = default;
};

struct EndSession {
  Uuid session_id;
  std::string reason;
  friend bool operator==(const EndSession&, const EndSession&) = default;
};

struct RtcSdp {
  Uuid session_id;
  Uuid target_device_id;
  std::string sdp_type;
  std::string sdp;
  std::string signer_pubkey;
  std::string sdp_sig;
  friend bool operator==(const RtcSdp&, const RtcSdp&) = default;
};

struct RtcIceCandidate {
  Uuid session_id;
  Uuid target_device_id;
  std::string candidate;
  std::optional<std::string> sdp_mid;
  std::optional<std::uint16_t> sdp_mline_index;
  friend bool operator==(const RtcIceCandidate&, const RtcIceCandidate&) = default;
};

struct Ping {
  std::int64_t client_ts_ms = 0;
  friend bool operator==(const Ping&, const Ping&) = default;
};

struct PeerRpc {
  Uuid target_device_id;
  std::string request_id;
  std::string method;
  std::string payload_json;
  friend bool operator==(const PeerRpc&, const PeerRpc&) = default;
};

struct PeerRpcReply {
  Uuid target_device_id;
  std::string request_id;
  bool ok = false;
  std::string payload_json;
  friend bool operator==(const PeerRpcReply&, const PeerRpcReply&) = default;
};

}  // namespace client_to_server

using ClientToServerMsg =
    std::variant<client_to_server::RegisterPresence, client_to_server::UpdateHostStatus, client_to_server::DialSession,
                 client_to_server::AcceptSession, client_to_server::RejectSession, client_to_server::EndSession,
                 client_to_server::RtcSdp, client_to_server::RtcIceCandidate, client_to_server::Ping,
                 client_to_server::PeerRpc, client_to_server::PeerRpcReply>;

namespace server_to_client {

struct Welcome {
  Uuid device_id;
  std::int64_t server_time_ms = 0;
  friend bool operator==(const Welcome&, const Welcome&) = default;
};

struct DeviceListSync {
  std::vector<DeviceInfo> devices;
  friend bool operator==(const DeviceListSync&, const DeviceListSync&) = default;
};

struct DeviceStateChanged {
  DeviceInfo device;
  friend bool operator==(const DeviceStateChanged&, const DeviceStateChanged&) = default;
};

struct SessionIncoming {
  Uuid session_id;
  DeviceInfo caller_device;
  TurnCredentials turn;
  BandwidthPolicy policy;
  std::uint16_t preferred_fps = 0;
  StreamQualityPreset quality_preset = StreamQualityPreset::balanced;
  bool enable_audio = false;
  friend bool operator==(const SessionIncoming&, const SessionIncoming&) = default;
};

struct SessionReady {
  Uuid session_id;
  DeviceInfo host_device;
  TurnCredentials turn;
  BandwidthPolicy policy;
  friend bool operator==(const SessionReady&, const SessionReady&) = default;
};

struct SessionRejected {
  Uuid session_id;
  std::string reason;
  friend bool operator==(const SessionRejected&, const SessionRejected&) = default;
};

struct SessionEnded {
  Uuid session_id;
  std::string reason;
  friend bool operator==(const SessionEnded&, const SessionEnded&) = default;
};

struct RtcSdp {
  Uuid session_id;
  Uuid from_device_id;
  std::string sdp_type;
  std::string sdp;
  // Empty when the key is absent; the signature check then refuses the SDP.
  std::string signer_pubkey;
  std::string sdp_sig;
  friend bool operator==(const RtcSdp&, const RtcSdp&) = default;
};

struct RtcIceCandidate {
  Uuid session_id;
  Uuid from_device_id;
  std::string candidate;
  std::optional<std::string> sdp_mid;
  std::optional<std::uint16_t> sdp_mline_index;
  friend bool operator==(const RtcIceCandidate&, const RtcIceCandidate&) = default;
};

struct Pong {
  std::int64_t client_ts_ms = 0;
  std::int64_t server_ts_ms = 0;
  friend bool operator==(const Pong&, const Pong&) = default;
};

struct PeerRpcIncoming {
  Uuid from_device_id;
  std::string from_device_name;
  std::string request_id;
  std::string method;
  std::string payload_json;
  friend bool operator==(const PeerRpcIncoming&, const PeerRpcIncoming&) = default;
};

struct PeerRpcResult {
  Uuid from_device_id;
  std::string request_id;
  bool ok = false;
  std::string payload_json;
  friend bool operator==(const PeerRpcResult&, const PeerRpcResult&) = default;
};

struct Error {
  std::string code;
  std::string message;
  friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace server_to_client

using ServerToClientMsg =
    std::variant<server_to_client::Welcome, server_to_client::DeviceListSync, server_to_client::DeviceStateChanged,
                 server_to_client::SessionIncoming, server_to_client::SessionReady, server_to_client::SessionRejected,
                 server_to_client::SessionEnded, server_to_client::RtcSdp, server_to_client::RtcIceCandidate,
                 server_to_client::Pong, server_to_client::PeerRpcIncoming, server_to_client::PeerRpcResult,
                 server_to_client::Error>;

// The text of one frame for `msg`: compact, "type" first, every field in declaration order.
std::string encode_client_msg(const ClientToServerMsg& msg);

// One received frame's text as a message, or the first fault found; nothing is kept between frames.
Result<ServerToClientMsg> decode_server_msg(std::string_view frame);

// The other direction, for the development server and tests.
std::string encode_server_msg(const ServerToClientMsg& msg);
Result<ClientToServerMsg> decode_client_msg(std::string_view frame);

namespace client_to_server {

constexpr auto json_descriptor(json::Tag<RegisterPresence>) {
  using namespace json;
  using T = RegisterPresence;
  return record<T>("RegisterPresence", field("device_id", &T::device_id), field("device_name", &T::device_name),
                   field("platform", &T::platform), field("role", &T::role), field("os_version", &T::os_version),
                   field("screen_width", &T::screen_width), field("screen_height", &T::screen_height),
                   field("max_fps", &T::max_fps), field("identity_pubkey", &T::identity_pubkey),
                   field("app_version", &T::app_version), field("hardware_model", &T::hardware_model),
                   field("hardware_identifier", &T::hardware_identifier), field("chip_name", &T::chip_name),
                   field("os_build", &T::os_build), field("network_env", &T::network_env));
}

constexpr auto json_descriptor(json::Tag<UpdateHostStatus>) {
  using namespace json;
  using T = UpdateHostStatus;
  return record<T>("UpdateHostStatus", field("screen_width", &T::screen_width),
                   field("screen_height", &T::screen_height), field("privacy_mode_active", &T::privacy_mode_active),
                   field("busy", &T::busy));
}

constexpr auto json_descriptor(json::Tag<DialSession>) {
  using namespace json;
  using T = DialSession;
  return record<T>("DialSession", field("target_device_id", &T::target_device_id),
                   field("preferred_fps", &T::preferred_fps), field("quality_preset", &T::quality_preset),
                   field("enable_audio", &T::enable_audio));
}

constexpr auto json_descriptor(json::Tag<AcceptSession>) {
  return json::record<AcceptSession>("AcceptSession", json::field("session_id", &AcceptSession::session_id));
}

constexpr auto json_descriptor(json::Tag<RejectSession>) {
  using namespace json;
  return record<RejectSession>("RejectSession", field("session_id", &RejectSession::session_id),
                               field("reason", &RejectSession::reason));
}

constexpr auto json_descriptor(json::Tag<EndSession>) {
  using namespace json;
  return record<EndSession>("EndSession", field("session_id", &EndSession::session_id),
                            field("reason", &EndSession::reason));
}

constexpr auto json_descriptor(json::Tag<RtcSdp>) {
  using namespace json;
  using T = RtcSdp;
  return record<T>("RtcSdp", field("session_id", &T::session_id), field("target_device_id", &T::target_device_id),
                   field("sdp_type", &T::sdp_type), field("sdp", &T::sdp), field("signer_pubkey", &T::signer_pubkey),
                   field("sdp_sig", &T::sdp_sig));
}

constexpr auto json_descriptor(json::Tag<RtcIceCandidate>) {
  using namespace json;
  using T = RtcIceCandidate;
  return record<T>("RtcIceCandidate", field("session_id", &T::session_id),
                   field("target_device_id", &T::target_device_id), field("candidate", &T::candidate),
                   field("sdp_mid", &T::sdp_mid), field("sdp_mline_index", &T::sdp_mline_index));
}

constexpr auto json_descriptor(json::Tag<Ping>) {
  return json::record<Ping>("Ping", json::field("client_ts_ms", &Ping::client_ts_ms));
}

constexpr auto json_descriptor(json::Tag<PeerRpc>) {
  using namespace json;
  using T = PeerRpc;
  return record<T>("PeerRpc", field("target_device_id", &T::target_device_id), field("request_id", &T::request_id),
                   field("method", &T::method), field("payload_json", &T::payload_json));
}

constexpr auto json_descriptor(json::Tag<PeerRpcReply>) {
  using namespace json;
  using T = PeerRpcReply;
  return record<T>("PeerRpcReply", field("target_device_id", &T::target_device_id),
                   field("request_id", &T::request_id), field("ok", &T::ok), field("payload_json", &T::payload_json));
}

constexpr auto json_descriptor(json::Tag<ClientToServerMsg>) {
  return json::family<ClientToServerMsg>("ClientToServerMsg", "type", "register_presence", "update_host_status",
                                         "dial_session", "accept_session", "reject_session", "end_session",
                                         "rtc_sdp", "rtc_ice_candidate", "ping", "peer_rpc", "peer_rpc_reply");
}

}  // namespace client_to_server

namespace server_to_client {

constexpr auto json_descriptor(json::Tag<Welcome>) {
  using namespace json;
  return record<Welcome>("Welcome", field("device_id", &Welcome::device_id),
                         field("server_time_ms", &Welcome::server_time_ms));
}

constexpr auto json_descriptor(json::Tag<DeviceListSync>) {
  return json::record<DeviceListSync>("DeviceListSync", json::field("devices", &DeviceListSync::devices));
}

constexpr auto json_descriptor(json::Tag<DeviceStateChanged>) {
  return json::record<DeviceStateChanged>("DeviceStateChanged", json::field("device", &DeviceStateChanged::device));
}

constexpr auto json_descriptor(json::Tag<SessionIncoming>) {
  using namespace json;
  using T = SessionIncoming;
  return record<T>("SessionIncoming", field("session_id", &T::session_id), field("caller_device", &T::caller_device),
                   field("turn", &T::turn), field("policy", &T::policy), field("preferred_fps", &T::preferred_fps),
                   field("quality_preset", &T::quality_preset), field("enable_audio", &T::enable_audio));
}

constexpr auto json_descriptor(json::Tag<SessionReady>) {
  using namespace json;
  using T = SessionReady;
  return record<T>("SessionReady", field("session_id", &T::session_id), field("host_device", &T::host_device),
                   field("turn", &T::turn), field("policy", &T::policy));
}

constexpr auto json_descriptor(json::Tag<SessionRejected>) {
  using namespace json;
  return record<SessionRejected>("SessionRejected", field("session_id", &SessionRejected::session_id),
                                 field("reason", &SessionRejected::reason));
}

constexpr auto json_descriptor(json::Tag<SessionEnded>) {
  using namespace json;
  return record<SessionEnded>("SessionEnded", field("session_id", &SessionEnded::session_id),
                              field("reason", &SessionEnded::reason));
}

constexpr auto json_descriptor(json::Tag<RtcSdp>) {
  using namespace json;
  using T = RtcSdp;
  return record<T>("RtcSdp", field("session_id", &T::session_id), field("from_device_id", &T::from_device_id),
                   field("sdp_type", &T::sdp_type), field("sdp", &T::sdp),
                   defaulted("signer_pubkey", &T::signer_pubkey), defaulted("sdp_sig", &T::sdp_sig));
}

constexpr auto json_descriptor(json::Tag<RtcIceCandidate>) {
  using namespace json;
  using T = RtcIceCandidate;
  return record<T>("RtcIceCandidate", field("session_id", &T::session_id),
                   field("from_device_id", &T::from_device_id), field("candidate", &T::candidate),
                   field("sdp_mid", &T::sdp_mid), field("sdp_mline_index", &T::sdp_mline_index));
}

constexpr auto json_descriptor(json::Tag<Pong>) {
  using namespace json;
  return record<Pong>("Pong", field("client_ts_ms", &Pong::client_ts_ms), field("server_ts_ms", &Pong::server_ts_ms));
}

constexpr auto json_descriptor(json::Tag<PeerRpcIncoming>) {
  using namespace json;
  using T = PeerRpcIncoming;
  return record<T>("PeerRpcIncoming", field("from_device_id", &T::from_device_id),
                   field("from_device_name", &T::from_device_name), field("request_id", &T::request_id),
                   field("method", &T::method), field("payload_json", &T::payload_json));
}

constexpr auto json_descriptor(json::Tag<PeerRpcResult>) {
  using namespace json;
  using T = PeerRpcResult;
  return record<T>("PeerRpcResult", field("from_device_id", &T::from_device_id), field("request_id", &T::request_id),
                   field("ok", &T::ok), field("payload_json", &T::payload_json));
}

constexpr auto json_descriptor(json::Tag<Error>) {
  using namespace json;
  return record<Error>("Error", field("code", &Error::code), field("message", &Error::message));
}

constexpr auto json_descriptor(json::Tag<ServerToClientMsg>) {
  return json::family<ServerToClientMsg>("ServerToClientMsg", "type", "welcome", "device_list_sync",
                                         "device_state_changed", "session_incoming", "session_ready",
                                         "session_rejected", "session_ended", "rtc_sdp", "rtc_ice_candidate", "pong",
                                         "peer_rpc_incoming", "peer_rpc_result", "error");
}

}  // namespace server_to_client

}  // namespace zv::messages

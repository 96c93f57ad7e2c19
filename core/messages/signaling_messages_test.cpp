// The signaling messages: the exact text of every message the node writes, and the reading rules of the
// messages it receives, as tables of frames and what they read as.
#include "core/messages/signaling_messages.hpp"

#include <gtest/gtest.h>

#include "core/messages/json_test_support.hpp"

namespace zv::messages::json_test {
namespace {

namespace c2s = client_to_server;

const Uuid kA = Uuid::parse("6f1c2a7e-9b3d-4c55-8e21-0a9b8c7d6e5f").value();
const Uuid kB = Uuid::parse("0b5e7f7c-1d2e-4f30-9a8b-7c6d5e4f3a2b").value();

TEST(SignalingMessages, GoldenTextOfEveryOutgoingMessage) {
  const std::vector<std::pair<ClientToServerMsg, std::string>> cases = {
      {c2s::RegisterPresence{kA, "Mac \"mini\"", DevicePlatform::macos, DeviceRole::both, "14.5", 2560, 1440, 60,
                             "cHVi", "1.2.3", "Mac14,3", "HW-ID", "Apple M2", "23F79", "wifi/192.168.1.2"},
       R"({"type":"register_presence","device_id":"6f1c2a7e-9b3d-4c55-8e21-0a9b8c7d6e5f","device_name":"Mac \"mini\"",)"
       R"("platform":"macos","role":"both","os_version":"14.5","screen_width":2560,"screen_height":1440,"max_fps":60,)"
       R"("identity_pubkey":"cHVi","app_version":"1.2.3","hardware_model":"Mac14,3","hardware_identifier":"HW-ID",)"
       R"("chip_name":"Apple M2","os_build":"23F79","network_env":"wifi/192.168.1.2"})"},
      {c2s::RegisterPresence{kA, "", DevicePlatform::macos, DeviceRole::host, "", 0, 0, 0, "", "", "", "", "", "", ""},
       R"({"type":"register_presence","device_id":"6f1c2a7e-9b3d-4c55-8e21-0a9b8c7d6e5f","device_name":"",)"
       R"("platform":"macos","role":"host","os_version":"","screen_width":0,"screen_height":0,"max_fps":0,)"
       R"("identity_pubkey":"","app_version":"","hardware_model":"","hardware_identifier":"","chip_name":"",)"
       R"("os_build":"","network_env":""})"},
      {c2s::UpdateHostStatus{1920, 1080, true, false},
       R"({"type":"update_host_status","screen_width":1920,"screen_height":1080,"privacy_mode_active":true,"busy":false})"},
      {c2s::DialSession{kB, 60, preset_from_code(0), true},
       R"({"type":"dial_session","target_device_id":"0b5e7f7c-1d2e-4f30-9a8b-7c6d5e4f3a2b","preferred_fps":60,)"
       R"("quality_preset":"office_sharp","enable_audio":true})"},
      {c2s::AcceptSession{kA}, R"({"type":"accept_session","session_id":"6f1c2a7e-9b3d-4c55-8e21-0a9b8c7d6e5f"})"},
      {c2s::RejectSession{kA, "被控端当前已关闭远程控制开关"},
       R"({"type":"reject_session","session_id":"6f1c2a7e-9b3d-4c55-8e21-0a9b8c7d6e5f","reason":"被控端当前已关闭远程控制开关"})"},
      {c2s::EndSession{kA, "client_hangup"},
       R"({"type":"end_session","session_id":"6f1c2a7e-9b3d-4c55-8e21-0a9b8c7d6e5f","reason":"client_hangup"})"},
      {c2s::RtcSdp{kA, kB, "offer", "v=0\r\na=fingerprint:sha-256 AB\r\n", "k/+=", "s/+="},
       R"({"type":"rtc_sdp","session_id":"6f1c2a7e-9b3d-4c55-8e21-0a9b8c7d6e5f",)"
       R"("target_device_id":"0b5e7f7c-1d2e-4f30-9a8b-7c6d5e4f3a2b","sdp_type":"offer",)"
       R"("sdp":"v=0\r\na=fingerprint:sha-256 AB\r\n","signer_pubkey":"k/+=","sdp_sig":"s/+="})"},
      {c2s::RtcIceCandidate{kA, kB, "candidate:1 1 udp 2122260223 10.0.0.2 50000 typ host", std::nullopt, std::nullopt},
       R"({"type":"rtc_ice_candidate","session_id":"6f1c2a7e-9b3d-4c55-8e21-0a9b8c7d6e5f",)"
       R"("target_device_id":"0b5e7f7c-1d2e-4f30-9a8b-7c6d5e4f3a2b",)"
       R"("candidate":"candidate:1 1 udp 2122260223 10.0.0.2 50000 typ host","sdp_mid":null,"sdp_mline_index":null})"},
      {c2s::RtcIceCandidate{kA, kB, "candidate:x", "0", 0},
       R"({"type":"rtc_ice_candidate","session_id":"6f1c2a7e-9b3d-4c55-8e21-0a9b8c7d6e5f",)"
       R"("target_device_id":"0b5e7f7c-1d2e-4f30-9a8b-7c6d5e4f3a2b","candidate":"candidate:x","sdp_mid":"0",)"
       R"("sdp_mline_index":0})"},
      {c2s::Ping{1700000000123}, R"({"type":"ping","client_ts_ms":1700000000123})"},
      {c2s::PeerRpc{kB, "req-1", "fs.list", R"({"path":"C:\\x \"y\""})"},
       R"({"type":"peer_rpc","target_device_id":"0b5e7f7c-1d2e-4f30-9a8b-7c6d5e4f3a2b","request_id":"req-1",)"
       R"("method":"fs.list","payload_json":"{\"path\":\"C:\\\\x \\\"y\\\"\"}"})"},
      {c2s::PeerRpcReply{kB, "req-1", false, ""},
       R"({"type":"peer_rpc_reply","target_device_id":"0b5e7f7c-1d2e-4f30-9a8b-7c6d5e4f3a2b","request_id":"req-1",)"
       R"("ok":false,"payload_json":""})"},
  };
  for (const auto& [msg, text] : cases) {
    EXPECT_EQ(encode_client_msg(msg), text);
    auto back = decode_client_msg(text);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, msg) << text;
  }
}

TEST(SignalingMessages, PresetCodes) {
  const std::pair<std::int64_t, std::string_view> presets[] = {
      {0, "office_sharp"}, {2, "fps_ultra_low_latency"}, {1, "balanced"}, {3, "balanced"}, {255, "balanced"},
      {-1, "balanced"}};
  for (const auto& [code, text] : presets) EXPECT_EQ(json::enum_text(preset_from_code(code)), text) << code;
}

constexpr std::string_view kDevice =
    R"({"device_id":"6f1c2a7e-9b3d-4c55-8e21-0a9b8c7d6e5f","device_name":"Mac","platform":"macos","role":"both",)"
    R"("os_version":"14.5","online":true,"busy":false,"privacy_mode_active":false,"screen_width":1920,)"
    R"("screen_height":1080,"max_fps":60,"last_seen_unix":1700000000,"identity_pubkey":"k","app_version":"1",)"
    R"("hardware_model":"m","hardware_identifier":"h","chip_name":"c","os_build":"b"})";
constexpr std::string_view kTurn = R"({"urls":["turn:t.example:3478?transport=udp"],"username":"u","credential":"c","ttl_seconds":600})";
constexpr std::string_view kPolicy =
    R"({"p2p_max_kbps":20000,"relay_max_kbps":6000,"target_fps":60,"allow_444_chroma":false})";
constexpr std::string_view kSession = R"("session_id":"0b5e7f7c-1d2e-4f30-9a8b-7c6d5e4f3a2b")";

std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out += p;
  return out;
}

std::string incoming(std::string_view turn = kTurn, std::string_view policy = kPolicy,
                     std::string_view fps = "60", std::string_view preset = R"("balanced")") {
  return cat({R"({"type":"session_incoming",)", kSession, R"(,"caller_device":)", kDevice, R"(,"turn":)", turn,
              R"(,"policy":)", policy, R"(,"preferred_fps":)", fps, R"(,"quality_preset":)", preset,
              R"(,"enable_audio":true})"});
}

TEST(SignalingMessages, EnvelopeAndPresenceRules) {
  const std::string pong = R"({"type":"pong","client_ts_ms":5,"server_ts_ms":6})";
  const std::vector<Case> cases = {
      {R"({"client_ts_ms":5,"server_ts_ms":6,"type":"pong"})", pong},
      {R"({"type":"pong","client_ts_ms":5,"x":{"a":{"b":[1,"2",null]}},"server_ts_ms":6})", pong},
      {" \n" + pong + " \r\n\t", pong},
      {R"({"type":"pong","client_ts_ms":-5,"server_ts_ms":6})", R"({"type":"pong","client_ts_ms":-5,"server_ts_ms":6})"},
      {R"({"type":"Pong","client_ts_ms":5,"server_ts_ms":6})",
       "error: unknown variant `Pong`, expected one of `welcome`, `device_list_sync`, `device_state_changed`, "
       "`session_incoming`, `session_ready`, `session_rejected`, `session_ended`, `rtc_sdp`, `rtc_ice_candidate`, "
       "`pong`, `peer_rpc_incoming`, `peer_rpc_result`, `error` at line 1 column 14"},
      {R"({"client_ts_ms":5,"server_ts_ms":6})", "error: missing field `type` at line 1 column 35"},
      {R"({"type":"pong","type":"pong","client_ts_ms":5,"server_ts_ms":6})",
       "error: duplicate field `type` at line 1 column 21"},
      {R"({"type":"pong","client_ts_ms":1.0,"server_ts_ms":6})",
       "error: invalid type: floating point `1.0`, expected i64 at line 1 column 51"},
      {R"({"type":"pong","client_ts_ms":1e3,"server_ts_ms":6})",
       "error: invalid type: floating point `1000.0`, expected i64 at line 1 column 51"},
      {R"({"type":"pong","client_ts_ms":"1","server_ts_ms":6})",
       "error: invalid type: string \"1\", expected i64 at line 1 column 51"},
      {pong + " {}", "error: trailing characters at line 1 column 51"},
      {R"("pong")", "error: invalid type: string \"pong\", expected internally tagged enum ServerToClientMsg at line 1 column 6"},
      {R"({"type":"device_list_sync","devices":[]})", R"({"type":"device_list_sync","devices":[]})"},
      {cat({R"({"type":"device_list_sync","devices":[)", kDevice, ",", kDevice, "]}"}),
       cat({R"({"type":"device_list_sync","devices":[)", kDevice, ",", kDevice, "]}"})},
      {R"({"type":"device_list_sync","devices":null})",
       "error: invalid type: null, expected a sequence at line 1 column 42"},
      {R"({"type":"device_list_sync"})", "error: missing field `devices` at line 1 column 27"},
      // One bad device makes the whole list unreadable.
      {cat({R"({"type":"device_list_sync","devices":[)", kDevice, R"(,{"device_id":"x"}]})"}),
       "error: UUID parsing failed: invalid character: found `x` at 1 at line 1 column 438"},
      {cat({R"({"type":"device_state_changed","device":)", kDevice, "}"}),
       cat({R"({"type":"device_state_changed","device":)", kDevice, "}"})},
      {R"({"type":"error","code":"x"})", "error: missing field `message` at line 1 column 27"},
      {R"({"type":"error","code":"","message":"m"})", R"({"type":"error","code":"","message":"m"})"},
  };
  expect_rereads<ServerToClientMsg>(cases);
  for (const std::string id : {"6F1C2A7E-9B3D-4C55-8E21-0A9B8C7D6E5F", "6f1c2a7e9b3d4c558e210a9b8c7d6e5f",
                               "{6f1c2a7e-9b3d-4c55-8e21-0a9b8c7d6e5f}", "URN:UUID:6f1c2a7e-9b3d-4c55-8e21-0a9b8c7d6e5f"}) {
    EXPECT_EQ(reread<ServerToClientMsg>(R"({"type":"welcome","device_id":")" + id + R"(","server_time_ms":1})"),
              R"({"type":"welcome","device_id":"6f1c2a7e-9b3d-4c55-8e21-0a9b8c7d6e5f","server_time_ms":1})");
  }
  EXPECT_EQ(reread<ServerToClientMsg>(R"({"type":"welcome","device_id":" 6f1c2a7e-9b3d-4c55-8e21-0a9b8c7d6e5f","server_time_ms":1})"),
            "error: UUID parsing failed: invalid character: found ` ` at 1 at line 1 column 89");
}

TEST(SignalingMessages, SessionMessageRules) {
  const std::string canonical = incoming();
  const std::vector<Case> cases = {
      {canonical, canonical},
      {incoming(kTurn, kPolicy, "60", R"({"balanced":null})"), canonical},
      {incoming(kTurn, kPolicy, "60", R"({"balanced":{}})"), canonical},
      {incoming(kTurn, kPolicy, "60", R"("Balanced")"),
       "error: unknown variant `Balanced`, expected one of `office_sharp`, `balanced`, `fps_ultra_low_latency` at "
       "line 1 column 742"},
      {incoming(kTurn, kPolicy, "60", "1"),
       "error: invalid type: integer `1`, expected string or map at line 1 column 733"},
      {incoming("null"), "error: invalid type: null, expected struct TurnCredentials at line 1 column 650"},
      {incoming(R"({"urls":[],"username":"u","credential":"c"})"),
       "error: missing field `ttl_seconds` at line 1 column 689"},
      {incoming(R"({"urls":[],"username":"","credential":"","ttl_seconds":0})"),
       incoming(R"({"urls":[],"username":"","credential":"","ttl_seconds":0})")},
      {incoming(kTurn, R"({"p2p_max_kbps":1,"target_fps":2,"allow_444_chroma":true})"),
       "error: missing field `relay_max_kbps` at line 1 column 714"},
      {incoming(kTurn, R"({"p2p_max_kbps":1,"relay_max_kbps":4294967295,"target_fps":65535,"allow_444_chroma":true})"),
       incoming(kTurn, R"({"p2p_max_kbps":1,"relay_max_kbps":4294967295,"target_fps":65535,"allow_444_chroma":true})")},
      {incoming(kTurn, R"({"p2p_max_kbps":1,"relay_max_kbps":4294967296,"target_fps":1,"allow_444_chroma":true})"),
       "error: invalid value: integer `4294967296`, expected u32 at line 1 column 742"},
      {incoming(kTurn, kPolicy, "65535"), incoming(kTurn, kPolicy, "65535")},
      {incoming(kTurn, kPolicy, "65536"), "error: invalid value: integer `65536`, expected u16 at line 1 column 745"},
      {cat({R"({"type":"session_ready",)", kSession, R"(,"host_device":)", kDevice, R"(,"turn":)", kTurn,
            R"(,"policy":)", kPolicy, "}"}),
       cat({R"({"type":"session_ready",)", kSession, R"(,"host_device":)", kDevice, R"(,"turn":)", kTurn,
            R"(,"policy":)", kPolicy, "}"})},
      {cat({R"({"type":"session_ready",)", kSession, R"(,"host_device":)", kDevice, R"(,"turn":null,"policy":)",
            kPolicy, "}"}),
       "error: invalid type: null, expected struct TurnCredentials at line 1 column 578"},
      {cat({R"({"type":"session_rejected",)", kSession, R"(,"reason":"被控端当前已关闭远程控制开关"})"}),
       cat({R"({"type":"session_rejected",)", kSession, R"(,"reason":"被控端当前已关闭远程控制开关"})"})},
      {cat({R"({"type":"session_ended","reason":"peer_disconnected",)", kSession, "}"}),
       cat({R"({"type":"session_ended",)", kSession, R"(,"reason":"peer_disconnected"})"})},
      {cat({R"({"type":"rtc_sdp",)", kSession,
            R"(,"from_device_id":"6f1c2a7e-9b3d-4c55-8e21-0a9b8c7d6e5f","sdp_type":"offer","sdp":"v=0"})"}),
       cat({R"({"type":"rtc_sdp",)", kSession,
            R"(,"from_device_id":"6f1c2a7e-9b3d-4c55-8e21-0a9b8c7d6e5f","sdp_type":"offer","sdp":"v=0",)"
            R"("signer_pubkey":"","sdp_sig":""})"})},
      {cat({R"({"type":"rtc_sdp",)", kSession,
            R"(,"from_device_id":"6f1c2a7e-9b3d-4c55-8e21-0a9b8c7d6e5f","sdp_type":"offer","sdp":"v=0",)"
            R"("signer_pubkey":null})"}),
       "error: invalid type: null, expected a string at line 1 column 178"},
      {cat({R"({"type":"rtc_ice_candidate",)", kSession,
            R"(,"from_device_id":"6f1c2a7e-9b3d-4c55-8e21-0a9b8c7d6e5f","candidate":"candidate:x"})"}),
       cat({R"({"type":"rtc_ice_candidate",)", kSession,
            R"(,"from_device_id":"6f1c2a7e-9b3d-4c55-8e21-0a9b8c7d6e5f","candidate":"candidate:x",)"
            R"("sdp_mid":null,"sdp_mline_index":null})"})},
      {cat({R"({"type":"rtc_ice_candidate",)", kSession,
            R"(,"from_device_id":"6f1c2a7e-9b3d-4c55-8e21-0a9b8c7d6e5f","candidate":"c","sdp_mid":null,)"
            R"("sdp_mline_index":null})"}),
       cat({R"({"type":"rtc_ice_candidate",)", kSession,
            R"(,"from_device_id":"6f1c2a7e-9b3d-4c55-8e21-0a9b8c7d6e5f","candidate":"c","sdp_mid":null,)"
            R"("sdp_mline_index":null})"})},
      {cat({R"({"type":"rtc_ice_candidate",)", kSession,
            R"(,"from_device_id":"6f1c2a7e-9b3d-4c55-8e21-0a9b8c7d6e5f","candidate":"c","sdp_mline_index":70000})"}),
       "error: invalid value: integer `70000`, expected u16 at line 1 column 176"},
  };
  expect_rereads<ServerToClientMsg>(cases);
}

TEST(SignalingMessages, PeerRpcMessageRules) {
  constexpr std::string_view kFrom = R"("from_device_id":"6f1c2a7e-9b3d-4c55-8e21-0a9b8c7d6e5f")";
  const std::string incoming_empty =
      cat({R"({"type":"peer_rpc_incoming",)", kFrom,
           R"(,"from_device_name":"Mac","request_id":"r","method":"__zv.e2ee.kx","payload_json":""})"});
  const std::vector<Case> cases = {
      {incoming_empty, incoming_empty},
      {cat({R"({"type":"peer_rpc_incoming",)", kFrom, R"(,"request_id":"r","method":"m","payload_json":""})"}),
       "error: missing field `from_device_name` at line 1 column 132"},
      {cat({R"({"type":"peer_rpc_incoming",)", kFrom,
            R"(,"from_device_name":null,"request_id":"r","method":"m","payload_json":""})"}),
       "error: invalid type: null, expected a string at line 1 column 156"},
      {cat({R"({"type":"peer_rpc_incoming",)", kFrom,
            R"(,"from_device_name":"n","request_id":"r","method":"m","payload_json":{"a":1}})"}),
       "error: invalid type: map, expected a string at line 1 column 160"},
      {cat({R"({"type":"peer_rpc_result",)", kFrom, R"(,"request_id":"r","ok":1,"payload_json":"{}"})"}),
       "error: invalid type: integer `1`, expected a boolean at line 1 column 126"},
  };
  expect_rereads<ServerToClientMsg>(cases);

  // A payload with quotes and backslashes is escaped once on writing and unescaped once on reading.
  const std::string payload = R"({"path":"C:\\dir\\\"q\"","list":["a\"b"]})";
  const std::string frame = encode_server_msg(server_to_client::PeerRpcResult{kA, "r", true, payload});
  auto read = decode_server_msg(frame);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(std::get<server_to_client::PeerRpcResult>(*read).payload_json, payload);
}

TEST(SignalingMessages, DepthLimitOnAFrame) {
  auto frame = [](int array_levels) {
    return R"({"type":"pong","client_ts_ms":5,"server_ts_ms":6,"x":)" + std::string(array_levels, '[') +
           std::string(array_levels, ']') + "}";
  };
  EXPECT_TRUE(decode_server_msg(frame(126)));
  auto deep = decode_server_msg(frame(127));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, "recursion limit exceeded at line 1 column 180");
}

}  // namespace
}  // namespace zv::messages::json_test

// Reading speed of the core's JSON engine against Boost.JSON on the same texts: signaling frames, device
// lists of 20, 200 and 1000 devices, and a frame whose payload_json carries 1 MB. Our reader builds the
// typed message. Boost.JSON runs three ways in the same run: its document tree alone; the tree then converted
// to the same typed records with value_to (what our reader's output is, and so the fair reference); and that
// with the tree in a monotonic resource over a reused buffer. All report bytes per second; nothing is asserted.
#include <benchmark/benchmark.h>

#include <boost/json/src.hpp>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "core/messages/signaling_messages.hpp"

namespace {

using namespace zv::messages;
namespace s2c = server_to_client;

const zv::Uuid kA = zv::Uuid::parse("6f1c2a7e-9b3d-4c55-8e21-0a9b8c7d6e5f").value();
const zv::Uuid kB = zv::Uuid::parse("0b5e7f7c-1d2e-4f30-9a8b-7c6d5e4f3a2b").value();

DeviceInfo device(int i) {
  return DeviceInfo{kA, "MacBook Pro " + std::to_string(i), DevicePlatform::macos, DeviceRole::both, "14.5 (23F79)",
                    i % 2 == 0, false, false, 3024, 1964, 120, 1700000000 + i,
                    "Qk1hY2hpbmVJZGVudGl0eVB1YmxpY0tleUJhc2U2NA==", "1.4.2", "Mac15,3", "HW-" + std::to_string(i),
                    "Apple M3 Max", "23F79"};
}

std::string sdp() {
  std::string s = "v=0\r\no=- 4611731400430051336 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0 1 2\r\n";
  for (int i = 0; i < 40; ++i) s += "a=candidate:" + std::to_string(i) + " 1 udp 2122260223 192.168.1.20 5" + std::to_string(1000 + i) + " typ host generation 0\r\n";
  return s + "a=fingerprint:sha-256 AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89\r\n";
}

std::string payload(std::size_t bytes) {
  std::string p = R"({"entries":[)";
  for (int i = 0; p.size() < bytes; ++i) {
    p += R"({"name":"file-)" + std::to_string(i) + R"(.txt","path":"C:\\Users\\demo\\file","size":12345,"dir":false},)";
  }
  p.back() = ']';
  return p + "}";
}

const std::vector<std::pair<std::string, std::string>>& inputs() {
  static const auto all = [] {
    std::vector<std::pair<std::string, std::string>> v;
    v.emplace_back("pong", encode_server_msg(s2c::Pong{1700000000123, 1700000000456}));
    v.emplace_back("session_incoming",
                   encode_server_msg(s2c::SessionIncoming{
                       kB, device(1), TurnCredentials{{"turn:relay.example:3478?transport=udp", "turns:relay.example:443"}, "1700000000:u", "c2VjcmV0", 600},
                       BandwidthPolicy{20000, 6000, 60, false}, 60, StreamQualityPreset::balanced, true}));
    v.emplace_back("rtc_sdp", encode_server_msg(s2c::RtcSdp{kB, kA, "offer", sdp(), std::string(44, 'k'), std::string(88, 's')}));
    v.emplace_back("peer_rpc_incoming", encode_server_msg(s2c::PeerRpcIncoming{kA, "Mac", "req-1", "fs.list", payload(200)}));
    for (int n : {20, 200, 1000}) {
      s2c::DeviceListSync sync;
      for (int i = 0; i < n; ++i) sync.devices.push_back(device(i));
      v.emplace_back("device_list_sync_" + std::to_string(n), encode_server_msg(sync));
    }
    v.emplace_back("payload_1mb", encode_server_msg(s2c::PeerRpcResult{kA, "req-2", true, payload(1 << 20)}));
    return v;
  }();
  return all;
}

}  // namespace

// Boost.JSON's conversions to our records, found by value_to through the records' namespaces.
namespace zv::messages {

namespace bj = boost::json;

template <class T>
T field(const bj::object& o, std::string_view key) {
  return bj::value_to<T>(o.at(key));
}
std::string text_of(const bj::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  return v ? std::string(v->as_string()) : std::string();
}

}  // namespace zv::messages

namespace zv {
Uuid tag_invoke(boost::json::value_to_tag<Uuid>, const boost::json::value& v) {
  return Uuid::parse(std::string_view(v.as_string())).value();
}
}  // namespace zv

namespace zv::messages {

DevicePlatform tag_invoke(bj::value_to_tag<DevicePlatform>, const bj::value& v) {
  const std::string_view s = v.as_string();
  constexpr std::string_view kNames[] = {"macos", "windows", "ios", "android", "linux"};
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    if (s == kNames[i]) return DevicePlatform(i);
  }
  throw std::invalid_argument("platform");
}
DeviceRole tag_invoke(bj::value_to_tag<DeviceRole>, const bj::value& v) {
  const std::string_view s = v.as_string();
  if (s == "host") return DeviceRole::host;
  if (s == "client") return DeviceRole::client;
  if (s == "both") return DeviceRole::both;
  throw std::invalid_argument("role");
}
StreamQualityPreset tag_invoke(bj::value_to_tag<StreamQualityPreset>, const bj::value& v) {
  const std::string_view s = v.as_string();
  if (s == "office_sharp") return StreamQualityPreset::office_sharp;
  if (s == "balanced") return StreamQualityPreset::balanced;
  if (s == "fps_ultra_low_latency") return StreamQualityPreset::fps_ultra_low_latency;
  throw std::invalid_argument("preset");
}
DeviceInfo tag_invoke(bj::value_to_tag<DeviceInfo>, const bj::value& v) {
  const auto& o = v.as_object();
  return {field<Uuid>(o, "device_id"), field<std::string>(o, "device_name"), field<DevicePlatform>(o, "platform"),
          field<DeviceRole>(o, "role"), field<std::string>(o, "os_version"), field<bool>(o, "online"),
          field<bool>(o, "busy"), field<bool>(o, "privacy_mode_active"), field<std::uint16_t>(o, "screen_width"),
          field<std::uint16_t>(o, "screen_height"), field<std::uint16_t>(o, "max_fps"),
          field<std::int64_t>(o, "last_seen_unix"), text_of(o, "identity_pubkey"), text_of(o, "app_version"),
          text_of(o, "hardware_model"), text_of(o, "hardware_identifier"), text_of(o, "chip_name"),
          text_of(o, "os_build")};
}
TurnCredentials tag_invoke(bj::value_to_tag<TurnCredentials>, const bj::value& v) {
  const auto& o = v.as_object();
  return {field<std::vector<std::string>>(o, "urls"), field<std::string>(o, "username"),
          field<std::string>(o, "credential"), field<std::uint32_t>(o, "ttl_seconds")};
}
BandwidthPolicy tag_invoke(bj::value_to_tag<BandwidthPolicy>, const bj::value& v) {
  const auto& o = v.as_object();
  return {field<std::uint32_t>(o, "p2p_max_kbps"), field<std::uint32_t>(o, "relay_max_kbps"),
          field<std::uint16_t>(o, "target_fps"), field<bool>(o, "allow_444_chroma")};
}

}  // namespace zv::messages

namespace {

namespace bj = boost::json;

// The frames of the benchmark as Boost.JSON converts them, chosen by their "type" as our reader chooses.
using Converted = std::variant<s2c::Pong, s2c::SessionIncoming, s2c::RtcSdp, s2c::PeerRpcIncoming,
                               s2c::DeviceListSync, s2c::PeerRpcResult>;

Converted convert(const bj::value& v) {
  using zv::messages::field;
  const auto& o = v.as_object();
  const std::string_view type = o.at("type").as_string();
  if (type == "pong") return s2c::Pong{field<std::int64_t>(o, "client_ts_ms"), field<std::int64_t>(o, "server_ts_ms")};
  if (type == "session_incoming") {
    return s2c::SessionIncoming{field<zv::Uuid>(o, "session_id"), field<DeviceInfo>(o, "caller_device"),
                                field<TurnCredentials>(o, "turn"), field<BandwidthPolicy>(o, "policy"),
                                field<std::uint16_t>(o, "preferred_fps"),
                                field<StreamQualityPreset>(o, "quality_preset"), field<bool>(o, "enable_audio")};
  }
  if (type == "rtc_sdp") {
    return s2c::RtcSdp{field<zv::Uuid>(o, "session_id"), field<zv::Uuid>(o, "from_device_id"),
                       field<std::string>(o, "sdp_type"), field<std::string>(o, "sdp"),
                       zv::messages::text_of(o, "signer_pubkey"), zv::messages::text_of(o, "sdp_sig")};
  }
  if (type == "peer_rpc_incoming") {
    return s2c::PeerRpcIncoming{field<zv::Uuid>(o, "from_device_id"), field<std::string>(o, "from_device_name"),
                                field<std::string>(o, "request_id"), field<std::string>(o, "method"),
                                field<std::string>(o, "payload_json")};
  }
  if (type == "device_list_sync") return s2c::DeviceListSync{field<std::vector<DeviceInfo>>(o, "devices")};
  if (type == "peer_rpc_result") {
    return s2c::PeerRpcResult{field<zv::Uuid>(o, "from_device_id"), field<std::string>(o, "request_id"),
                              field<bool>(o, "ok"), field<std::string>(o, "payload_json")};
  }
  throw std::invalid_argument("type");
}

void ours(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto msg = decode_server_msg(text);
    if (!msg) state.SkipWithError(msg.error().message.c_str());
    benchmark::DoNotOptimize(msg);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void boost_json(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    boost::system::error_code ec;
    auto value = boost::json::parse(text, ec);
    if (ec) state.SkipWithError(ec.message().c_str());
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void boost_json_typed(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    boost::system::error_code ec;
    auto value = bj::parse(text, ec);
    if (ec) {
      state.SkipWithError(ec.message().c_str());
      break;
    }
    auto converted = convert(value);
    benchmark::DoNotOptimize(converted);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void boost_json_typed_monotonic(benchmark::State& state, const std::string& text) {
  std::vector<unsigned char> arena(2 * text.size() + 4096);
  for (auto _ : state) {
    bj::monotonic_resource resource(arena.data(), arena.size());
    boost::system::error_code ec;
    auto value = bj::parse(text, ec, &resource);
    if (ec) {
      state.SkipWithError(ec.message().c_str());
      break;
    }
    auto converted = convert(value);
    benchmark::DoNotOptimize(converted);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The typed conversion must give what our reader gives, or the comparison would be of different work.
bool same_records(const std::string& text) {
  auto msg = decode_server_msg(text);
  if (!msg) return false;
  return std::visit(
      [&](const auto& boost_record) {
        using T = std::decay_t<decltype(boost_record)>;
        const auto* our_record = std::get_if<T>(&*msg);
        return our_record && *our_record == boost_record;
      },
      convert(bj::parse(text)));
}

const bool registered = [] {
  for (const auto& [name, text] : inputs()) {
    if (!same_records(text)) std::fprintf(stderr, "the two readers differ on %s\n", name.c_str());
    benchmark::RegisterBenchmark(("ours/" + name).c_str(), ours, text);
    benchmark::RegisterBenchmark(("boost_json_typed/" + name).c_str(), boost_json_typed, text);
    benchmark::RegisterBenchmark(("boost_json_typed_monotonic/" + name).c_str(), boost_json_typed_monotonic, text);
    benchmark::RegisterBenchmark(("boost_json_tree/" + name).c_str(), boost_json, text);
  }
  return true;
}();

}  // namespace

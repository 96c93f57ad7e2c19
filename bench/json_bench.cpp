// Reading speed of the core's JSON engine against Boost.JSON on the same texts: signaling frames, device
// lists of 20, 200 and 1000 devices, and a frame whose payload_json carries 1 MB. Our reader builds the
// typed message; Boost.JSON builds its document tree. Both report bytes per second; nothing is asserted.
#include <benchmark/benchmark.h>

#include <boost/json/src.hpp>

#include <string>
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

const bool registered = [] {
  for (const auto& [name, text] : inputs()) {
    benchmark::RegisterBenchmark(("ours/" + name).c_str(), ours, text);
    benchmark::RegisterBenchmark(("boost_json/" + name).c_str(), boost_json, text);
  }
  return true;
}();

}  // namespace

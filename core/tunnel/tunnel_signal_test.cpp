// The tunnel-signalling payloads as they travel, their request ids, and the ordered sending of local candidates.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "core/runtime/channel.hpp"
#include "core/tunnel/tunnel_signal.hpp"

namespace zv::p2p_rpc {
namespace {

const Uuid kTunnel = Uuid::parse("5b0c7e52-3c1f-4a8e-9d2b-6f1e0a9c4d37").value();
const Uuid kPeer = Uuid::parse("0f8e2d1c-4b3a-4c5d-8e7f-a0b1c2d3e4f5").value();

TEST(TunnelSignal, WritesTagFirstAndFieldsInOrder) {
  EXPECT_EQ(write_signal_payload(TunnelOffer{kTunnel, "v=0", "KEY", "SIG"}),
            R"({"sig":"offer","tunnel_id":"5b0c7e52-3c1f-4a8e-9d2b-6f1e0a9c4d37","sdp":"v=0",)"
            R"("signer_pubkey":"KEY","sdp_sig":"SIG"})");
  EXPECT_EQ(write_signal_payload(TunnelIce{kTunnel, "candidate:1 1 udp 1 10.0.0.1 9 typ host", std::nullopt,
                                           std::nullopt}),
            R"({"sig":"ice","tunnel_id":"5b0c7e52-3c1f-4a8e-9d2b-6f1e0a9c4d37",)"
            R"("candidate":"candidate:1 1 udp 1 10.0.0.1 9 typ host","sdp_mid":null,"sdp_mline_index":null})");
}

TEST(TunnelSignal, ReadsLeniently) {
  struct Case {
    std::string text;
    std::optional<P2pSignalPayload> expected;  // none: refused
  };
  const std::string id = R"("tunnel_id":"5b0c7e52-3c1f-4a8e-9d2b-6f1e0a9c4d37")";
  const std::vector<Case> cases = {
      // The tag anywhere, unknown keys ignored, a missing key and signature read as empty texts.
      {"{" + id + R"(,"sdp":"v=0","extra":[1],"sig":"answer"})", TunnelAnswer{kTunnel, "v=0", "", ""}},
      {"{" + id + R"(,"sig":"offer","sdp":"v=0","sdp_sig":"S"})", TunnelOffer{kTunnel, "v=0", "", "S"}},
      {R"({"sig":"ice",)" + id + R"(,"candidate":"c","sdp_mid":"0","sdp_mline_index":0})",
       TunnelIce{kTunnel, "c", "0", 0}},
      {R"({"sig":"ice",)" + id + R"(,"candidate":"c","sdp_mid":null})", TunnelIce{kTunnel, "c", std::nullopt, std::nullopt}},
      {R"({"sig":"offer","sdp":"v=0"})", std::nullopt},                   // no tunnel id
      {R"({"sig":"ice",)" + id + "}", std::nullopt},                     // no candidate
      {R"({"sig":"ice",)" + id + R"(,"candidate":"c","sdp_mline_index":70000})", std::nullopt},
      {R"({"sig":"bye",)" + id + "}", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = read_signal_payload(c.text);
    if (c.expected) {
      ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error().message;
      EXPECT_EQ(*read, *c.expected) << c.text;
    } else {
      EXPECT_FALSE(read.has_value()) << c.text;
    }
  }
}

TEST(TunnelSignal, RequestIdsAreFreshPrefixedHex) {
  const std::regex form("p2psig-[0-9a-f]{32}");
  std::set<std::string> ids;
  for (int i = 0; i < 2; ++i) {
    const auto id = new_signal_request_id();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 2u);
}

TEST(TunnelSignal, RelayTypeInAnyCase) {
  EXPECT_TRUE(is_relay_candidate("candidate:1 1 udp 2 203.0.113.5 3478 typ relay raddr 0.0.0.0 rport 0"));
  EXPECT_TRUE(is_relay_candidate("candidate:1 1 UDP 2 203.0.113.5 3478 TYP RELAY"));
  EXPECT_FALSE(is_relay_candidate("candidate:1 1 udp 2 10.0.0.1 3478 typ host"));
  EXPECT_FALSE(is_relay_candidate("candidate:1 1 udp 2 10.0.0.1 3478 typ srflx raddr 10.0.0.1 rport 1"));
}

// The candidates that a queue received, in order.
std::vector<std::string> sent_candidates(runtime::Receiver<messages::ClientToServerMsg>& rx) {
  std::vector<std::string> out;
  while (auto msg = rx.try_recv()) {
    auto& rpc = std::get<messages::client_to_server::PeerRpc>(*msg);
    EXPECT_EQ(rpc.target_device_id, kPeer);
    EXPECT_EQ(rpc.method, kTunnelSignalMethod);
    auto ice = read_signal_payload(rpc.payload_json);
    EXPECT_TRUE(ice.has_value());
    if (ice) out.push_back(std::get<TunnelIce>(*ice).candidate);
  }
  return out;
}

TEST(OrderedIceSender, HoldsCandidatesUntilTheDescriptionIsSentThenKeepsTheirOrder) {
  auto [tx, rx] = runtime::unbounded_channel<messages::ClientToServerMsg>();
  OrderedIceSender sender(tx, kPeer, kTunnel);
  const auto candidate = [](std::string line) { return rtc::IceCandidateInit{std::move(line), "0", 0, "ufrag"}; };
  sender.on_local_candidate(candidate("candidate:1 1 udp 9 10.0.0.1 1 typ host"));
  sender.on_local_candidate(candidate("candidate:2 1 udp 8 203.0.113.5 2 typ Relay"));
  sender.on_local_candidate(candidate("candidate:3 1 udp 7 198.51.100.1 3 typ srflx raddr 10.0.0.1 rport 1"));
  sender.on_local_candidate(std::nullopt);
  EXPECT_TRUE(sent_candidates(rx).empty());
  sender.flush();
  sender.on_local_candidate(candidate("candidate:4 1 udp 6 10.0.0.2 4 typ host"));
  EXPECT_EQ(sent_candidates(rx),
            (std::vector<std::string>{"candidate:1 1 udp 9 10.0.0.1 1 typ host",
                                      "candidate:3 1 udp 7 198.51.100.1 3 typ srflx raddr 10.0.0.1 rport 1",
                                      "candidate:4 1 udp 6 10.0.0.2 4 typ host"}));
}

}  // namespace
}  // namespace zv::p2p_rpc

// Two nodes in one process, a client and a host of one account, joined by an in-memory relay that plays the
// server's part: a whole session from the dial through the signed offer and answer and the candidates to the
// hang-up, on real sessions over loopback.
#include <gtest/gtest.h>

#include "core/node/session_relay_support.hpp"

namespace zv::node {
namespace {

using testing::Media;
using testing::Relay;
using testing::Side;

// The whole path with real sessions: a dial connects both nodes over loopback (slot 6 on the host, slot 17 on the
// client), the input and the pings flow, and the hang-up ends both.
TEST(SessionRelay, RealSessionsConnectCarryInputAndHangUp) {
  Relay relay;
  Side client("c1c1c1c1-0000-4000-8000-000000000011", Media::real);
  Side host("a0a0a0a0-0000-4000-8000-000000000012", Media::real);
  relay.join(client);
  relay.join(host);
  zv_node_external_ws_connected(client.handle, client.device_id.to_string().c_str(), "笔记本", 4, 1, "Debian 12", 1440,
                                900, 60);
  zv_node_external_ws_connected(host.handle, host.device_id.to_string().c_str(), "书房的电脑", 4, 0, "Debian 12", 1920,
                                1080, 60);
  ASSERT_TRUE(client.recorder.wait_for_count(3, 1) && host.recorder.wait_for_count(3, 1));
  zv_node_set_host_enabled(host.handle, 1);

  const std::string target = host.device_id.to_string();
  ASSERT_EQ(zv_node_dial_host(client.handle, target.c_str(), 60, 1, 1), 1);
  ASSERT_TRUE(host.recorder.wait_for_count(6, 1));
  ASSERT_TRUE(client.recorder.wait_for_count(17, 1));
  const std::string sid = relay.session_id().to_string();
  EXPECT_EQ(client.recorder.of_slot(17)[0].rfind(sid + "|书房的电脑|", 0), 0u) << client.recorder.of_slot(17)[0];
  EXPECT_EQ(host.recorder.of_slot(6)[0].rfind(sid + "|笔记本|", 0), 0u) << host.recorder.of_slot(6)[0];
  // "zv-ctrl" opening asks the host for the first keyframe (slot 14).
  ASSERT_TRUE(host.recorder.wait_for_count(14, 1));
  auto session = node_of(client.handle).state()->client_session.get();
  ASSERT_TRUE(session);
  EXPECT_TRUE(testing::eventually([&] { return session->is_live_and_active(4500); }));
  // Both keys are pinned: the signatures checked out against them.
  EXPECT_TRUE(node_of(host.handle).state()->identity->pinned_key(client.device_id));
  EXPECT_TRUE(node_of(client.handle).state()->identity->pinned_key(host.device_id));

  // Frames pushed through the C interface reach the viewer's slot 19 whole and in order, sound its slot 20.
  std::vector<std::string> sent;
  for (int i = 0; i < 5; ++i) {
    std::string frame(1500 + 3000 * i, static_cast<char>('a' + i));
    zv_host_push_video_frame(host.handle, reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size(), 1920,
                             1080, 1000u * i, i == 0, 0, 1);
    sent.push_back(frame + "|1920|1080|" + std::to_string(1000 * i) + "|" + (i == 0 ? "1" : "0") + "|0|1");
    ASSERT_TRUE(client.recorder.wait_for_count(19, sent.size()));
  }
  EXPECT_EQ(client.recorder.of_slot(19), sent);
  const std::vector<std::uint8_t> pcm(960 * 2, 1);
  zv_host_push_audio_packet(host.handle, pcm.data(), pcm.size(), 5000, 48000, 2);
  ASSERT_TRUE(client.recorder.wait_for_count(20, 1));

  zv_node_disconnect_client(client.handle);
  // Whichever reaches the host first ends its session, once: the server's notice or the closing connection.
  ASSERT_TRUE(host.recorder.wait_for_count(7, 1));
  const std::string end = host.recorder.of_slot(7)[0];
  EXPECT_TRUE(end == sid + "|client_hangup" || end == sid + "|peer_connection_closed") << end;
  EXPECT_TRUE(testing::eventually([&] { return !node_of(host.handle).state()->host_session.get(); }));
  EXPECT_FALSE(node_of(client.handle).state()->client_session.get());
  EXPECT_TRUE(client.recorder.of_slot(18).empty());
  EXPECT_EQ(host.recorder.of_slot(7).size(), 1u);
  // The host is free again, and the server learns it.
  ASSERT_TRUE(host.recorder.wait_until([](const std::vector<testing::SlotCall>& calls) {
    return std::any_of(calls.begin(), calls.end(), [](const testing::SlotCall& call) {
      return call.slot == 3 && call.args.find(R"("type":"update_host_status")") != std::string::npos &&
             call.args.find(R"("busy":false)") != std::string::npos;
    });
  }));
}

}  // namespace
}  // namespace zv::node

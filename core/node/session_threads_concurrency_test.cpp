// Session setup on the dispatcher while the application's threads switch remote control, hang up, push media and
// report the viewer's state: no data race, and once things settle every session that was built is either the
// one in its slot or closed.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/node/session_test_support.hpp"

namespace zv::node {
namespace {

using testing::PeerDevice;
using testing::SessionFixture;
using testing::wait_for;
namespace s2c = messages::server_to_client;

class SessionThreadsTest : public SessionFixture {};

TEST_F(SessionThreadsTest, SetupCommandsAndMediaFromManyThreads) {
  constexpr int kRounds = 60;
  PeerDevice caller("aaaaaaaa-0000-4000-8000-000000000001");
  PeerDevice host("bbbbbbbb-0000-4000-8000-000000000002");
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      const Uuid hosted = Uuid::new_v4();
      feed(messages::encode_server_msg(caller.candidate(hosted, "candidate:early")));
      feed(messages::encode_server_msg(incoming(hosted, caller)));
      feed(messages::encode_server_msg(caller.sdp(hosted, own_, "answer", testing::fake_sdp("a"))));
      const Uuid viewed = Uuid::new_v4();
      feed(messages::encode_server_msg(ready(viewed, host)));
      feed(messages::encode_server_msg(host.sdp(viewed, own_, "offer", testing::fake_sdp("o"))));
      if (i % 5 == 0) feed(messages::encode_server_msg(s2c::SessionEnded{hosted, "client_hangup"}));
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      zv_node_set_host_enabled(handle_, i % 4 == 0 ? 0 : 1);
      if (i % 7 == 0) zv_node_disconnect_host(handle_);
      zv_host_notify_cursor_lock(handle_, i % 2);
    }
    zv_node_set_host_enabled(handle_, 1);
  });
  threads.emplace_back([&] {
    const std::uint8_t au[] = {0, 0, 0, 1, 0x26, 0x01};
    for (int i = 0; i < kRounds * 4; ++i) {
      zv_host_push_video_frame(handle_, au, sizeof au, 1920, 1080, i, i % 30 == 0, 0, 1);
      zv_host_push_audio_packet(handle_, au, sizeof au, i, 48000, 2);
      if (i % 10 == 0) zv_host_notify_stats(handle_, 1920, 1080, 60, 8000, 0, 0, 0, 0);
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      zv_node_set_client_backgrounded(handle_, i % 2);
      (void)zv_node_is_client_session_alive(handle_, 2200);
      if (i % 9 == 0) zv_node_abort_client_for_reconnect_with_reason(handle_, "dial_send_failed");
      if (i % 11 == 0) zv_node_disconnect_client(handle_);
    }
  });
  for (auto& t : threads) t.join();
  dispatch(s2c::Pong{});  // everything fed before has been dispatched

  wait_for([&] {
    const auto in_host_slot = state().host_session.get();
    for (const auto& s : media_->hosts()) {
      if (s != in_host_slot && !s->ended()) return false;
    }
    const auto in_client_slot = state().client_session.get();
    for (const auto& s : media_->clients()) {
      if (s != in_client_slot && !s->closed) return false;
    }
    return true;
  });
}

}  // namespace
}  // namespace zv::node

// The session commands, host events and host media, called through the C interface on the session layer's host
// sessions (connected to a viewer over loopback where what they send matters) and fake client sessions.
#include <gtest/gtest.h>

#include "core/messages/host_event_packet.hpp"
#include "core/node/loopback_host_test_support.hpp"
#include "core/node/session_test_support.hpp"

namespace zv::node {
namespace {

using namespace std::chrono_literals;
using testing::FakeClientSession;
using testing::SessionFixture;
using testing::wait_for;
using testing::SlotCall;
namespace msg = messages;

const Uuid kHostSessionId = Uuid::parse("11111111-0000-4000-8000-00000000000a").value();
const Uuid kClientSessionId = Uuid::parse("22222222-0000-4000-8000-00000000000b").value();
const Uuid kPeerId = Uuid::parse("aaaaaaaa-0000-4000-8000-000000000001").value();

class SessionCommandsTest : public SessionFixture {
 protected:
  // A host session of the session layer in the host slot, connected to its viewer when asked.
  testing::LoopbackHost& host_session(bool connected = false) {
    hosts_.push_back(std::make_unique<testing::LoopbackHost>(state().runtime->executor(), kHostSessionId, kPeerId, own_));
    if (connected) {
      EXPECT_TRUE(hosts_.back()->connect());
    }
    state().host_session.replace(hosts_.back()->session());
    return *hosts_.back();
  }
  std::shared_ptr<FakeClientSession> client_session() {
    auto s = std::make_shared<FakeClientSession>(kClientSessionId, kPeerId);
    state().client_session.replace(s);
    return s;
  }

  std::vector<std::unique_ptr<testing::LoopbackHost>> hosts_;
};

TEST_F(SessionCommandsTest, HangUpsByReasonPingAndReport) {
  struct Case {
    const char* name;
    bool host;
    std::function<void(ZvNodeHandle)> command;
    std::vector<std::string> want_sent;
    std::vector<SlotCall> want_reports;
  } cases[] = {
      {"remote control off",
       true,
       [](ZvNodeHandle h) { zv_node_set_host_enabled(h, 0); },
       {"end_session|host_disabled", "update_host_status|busy=0"},
       {{7, kHostSessionId.to_string() + "|host_disabled"}}},
      {"host hang-up",
       true,
       zv_node_disconnect_host,
       {"end_session|host_terminated", "ping", "update_host_status|busy=0"},
       {}},
      {"host stopped by its user",
       true,
       [](ZvNodeHandle h) { zv_node_stop_host_session(h, nullptr); },
       {"end_session|manual_stop", "ping", "update_host_status|busy=0"},
       {{7, kHostSessionId.to_string() + "|manual_stop"}}},
      {"client hang-up", false, zv_node_disconnect_client, {"end_session|client_hangup", "ping"}, {}},
      {"abort", false, zv_node_abort_client_for_reconnect, {"end_session|network_switch_reconnect"}, {}},
      {"abort, blank reason",
       false,
       [](ZvNodeHandle h) { zv_node_abort_client_for_reconnect_with_reason(h, " \t\u3000"); },
       {"end_session|network_switch_reconnect"},
       {}},
      {"abort, null reason",
       false,
       [](ZvNodeHandle h) { zv_node_abort_client_for_reconnect_with_reason(h, nullptr); },
       {"end_session|network_switch_reconnect"},
       {}},
      {"abort, reason with blanks",
       false,
       [](ZvNodeHandle h) { zv_node_abort_client_for_reconnect_with_reason(h, "  dial_send_failed\n"); },
       {"end_session|dial_send_failed"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zv_node_set_host_enabled(handle_, 1);
    forget();
    std::shared_ptr<HostPeerSession> host;
    std::shared_ptr<FakeClientSession> client;
    if (c.host) {
      host = host_session().session();
    } else {
      client = client_session();
    }
    c.command(handle_);
    EXPECT_FALSE(state().host_session.get() || state().client_session.get()) << "the slot is empty at once";
    EXPECT_EQ(sent(c.want_sent.size()), c.want_sent);
    wait_for([&] { return host ? host->ended() : client->closed.load(); });
    wait_for([&] { return reports().size() >= c.want_reports.size(); });
    EXPECT_EQ(reports(), c.want_reports);
    // Without a session the same command sends nothing.
    c.command(handle_);
    EXPECT_TRUE(sent().empty());
  }
}

TEST_F(SessionCommandsTest, SwitchingRemoteControlOffClosesInboundTunnelsAndOnNeverTouchesSessions) {
  zv_node_set_host_enabled(handle_, 0);
  EXPECT_EQ(tunnels_->inbound_closes.load(), 1);
  EXPECT_TRUE(sent().empty());
  auto host = host_session().session();
  zv_node_set_host_enabled(handle_, 1);
  EXPECT_EQ(tunnels_->inbound_closes.load(), 1);
  EXPECT_EQ(state().host_session.get(), host);
  EXPECT_FALSE(host->ended());
  EXPECT_TRUE(sent().empty());
}

TEST_F(SessionCommandsTest, AbortRemembersTheHostOnlyWhenThereWasASession) {
  zv_node_abort_client_for_reconnect(handle_);
  EXPECT_FALSE(state().recent_client_peer.last());
  client_session();
  zv_node_abort_client_for_reconnect_with_reason(handle_, "reconnect_stale_ws");
  EXPECT_EQ(state().recent_client_peer.last()->first, kPeerId);
  EXPECT_EQ(sent(1), std::vector<std::string>{"end_session|reconnect_stale_ws"});
}

TEST_F(SessionCommandsTest, DialNeedsALinkAndAUuidTarget) {
  const std::string target = kPeerId.to_string();
  EXPECT_EQ(zv_node_dial_host(handle_, "not-a-uuid", 60, 1, 1), 0);
  EXPECT_EQ(zv_node_dial_host(handle_, target.c_str(), 30, 7, 0), 1);
  EXPECT_EQ(sent(1), std::vector<std::string>{"dial_session"});
  const auto dials = all_sent<testing::c2s::DialSession>();
  ASSERT_EQ(dials.size(), 1u);
  EXPECT_EQ(dials[0], (testing::c2s::DialSession{kPeerId, 30, msg::StreamQualityPreset::balanced, false}));

  zv_node_external_ws_disconnected(handle_, "bye");
  EXPECT_EQ(zv_node_dial_host(handle_, target.c_str(), 60, 0, 1), 0);
  EXPECT_FALSE(node_of(handle_).dial_remote_host(kPeerId, 60, msg::StreamQualityPreset::office_sharp, true));
  EXPECT_EQ(node_of(handle_).dial_remote_host(kPeerId, 60, msg::StreamQualityPreset::office_sharp, true).error().message,
            "信令尚未连接");
  node_of(handle_).update_host_status(1, 1, false, true);  // no link: dropped without a report
  EXPECT_EQ(all_sent<testing::c2s::DialSession>().size(), 1u);
  EXPECT_EQ(all_sent<testing::c2s::UpdateHostStatus>().size(), 0u);
}

TEST_F(SessionCommandsTest, ClientSessionIsAliveByItsOwnCheck) {
  EXPECT_EQ(zv_node_is_client_session_alive(handle_, 2200), 0);
  auto client = client_session();
  EXPECT_EQ(zv_node_is_client_session_alive(handle_, 2200), 0);
  client->live = true;
  EXPECT_EQ(zv_node_is_client_session_alive(handle_, 2200), 1);
  client->closed = true;
  EXPECT_EQ(zv_node_is_client_session_alive(handle_, 2200), 0);
}

TEST_F(SessionCommandsTest, TellsWhetherADeviceIsTheHostedSessionsViewer) {
  const std::string peer = kPeerId.to_string();
  EXPECT_EQ(zv_node_is_host_session_peer(handle_, peer.c_str()), 0);  // no hosted session
  host_session();
  EXPECT_EQ(zv_node_is_host_session_peer(handle_, peer.c_str()), 1);
  EXPECT_EQ(zv_node_is_host_session_peer(handle_, "6f1c2d9e-0b7a-4c1e-9a4f-3d2b1c0e9f8a"), 0);
  EXPECT_EQ(zv_node_is_host_session_peer(handle_, "not a uuid"), 0);
}

TEST_F(SessionCommandsTest, BackgroundChangesGoOutInOrderWithTheForegroundExtras) {
  auto client = client_session();
  using R = msg::ReliableInputPacket;
  zv_node_set_client_backgrounded(handle_, 1);
  zv_node_set_client_backgrounded(handle_, 0);
  zv_node_set_client_backgrounded(handle_, 0);
  zv_node_set_client_backgrounded(handle_, 1);
  const std::vector<R> want = {{R::Backgrounded{true}},
                               {R::Backgrounded{false}},
                               {R::RequestKeyframe{}},
                               {R::Backgrounded{false}},
                               {R::Backgrounded{true}}};
  wait_for([&] { return client->ctrl_sent().size() >= want.size(); });
  EXPECT_EQ(client->ctrl_sent(), want);
  ASSERT_EQ(client->fast_sent().size(), 1u) << "one ping, on the first return to the foreground";
  EXPECT_EQ(std::get<msg::FastInputPacket::Ping>(client->fast_sent()[0].value).client_time_us,
            static_cast<std::uint64_t>(clock_->wall_micros()));
  EXPECT_TRUE(client->backgrounded->load());
  EXPECT_EQ(client->foreground_since_ms->load(), static_cast<std::uint64_t>(clock_->wall_millis()));
}

// The events reach a viewer connected over loopback, in the order they were made.
TEST_F(SessionCommandsTest, HostEventsGoOutInOrderOnTheirChannels) {
  zv_host_notify_cursor_lock(handle_, 1);  // no session: dropped
  const auto& host = host_session(true);
  zv_host_notify_cursor_lock(handle_, 1);
  zv_host_notify_stats(handle_, 1920, 1080, 60, 8000, 1, 0, 1, 0);
  node_of(handle_).notify_host_event({msg::HostEventPacket::Pong{77}});
  zv_host_notify_cursor_lock(handle_, 0);
  const auto& viewer = host.viewer().events();
  wait_for([&] { return viewer.cursor_locks().size() >= 2 && !viewer.telemetry().empty(); });
  EXPECT_EQ(viewer.cursor_locks(), (std::vector<bool>{true, false}));
  ASSERT_EQ(viewer.telemetry().size(), 1u);
  EXPECT_EQ(std::tie(viewer.telemetry()[0].width, viewer.telemetry()[0].height, viewer.telemetry()[0].kbps),
            std::make_tuple(std::uint16_t{1920}, std::uint16_t{1080}, 8000u));
  EXPECT_EQ(sent(1), std::vector<std::string>{"update_host_status|busy=1"});
  const auto statuses = all_sent<testing::c2s::UpdateHostStatus>();
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0], (testing::c2s::UpdateHostStatus{1920, 1080, true, true}));
  // The hosted session's end repeats that status with busy false.
  zv_node_disconnect_host(handle_);
  EXPECT_EQ(sent(3), (std::vector<std::string>{"end_session|host_terminated", "ping", "update_host_status|busy=0"}));
  EXPECT_EQ(all_sent<testing::c2s::UpdateHostStatus>().back(),
            (testing::c2s::UpdateHostStatus{1920, 1080, true, false}));
}

// Frames and sound pushed through the C interface go down the real send path to a viewer connected over
// loopback, which gets them unchanged; what the interface refuses never reaches it.
TEST_F(SessionCommandsTest, HostMediaReachesTheViewerUnchanged) {
  const std::uint8_t bytes[] = {0, 0, 0, 1, 0x40, 0x01};
  zv_host_push_video_frame(handle_, bytes, sizeof bytes, 1920, 1080, 5, 1, 0, 1);  // no session: dropped
  const auto& host = host_session(true);
  struct Case {
    const std::uint8_t* data;
    std::size_t size;
    std::uint8_t kind;
    std::optional<std::uint8_t> want_kind;
  } cases[] = {{bytes, 0, 1, std::nullopt}, {nullptr, 6, 1, std::nullopt}, {bytes, sizeof bytes, 1, 1},
               {bytes, sizeof bytes, 2, 2}, {bytes, sizeof bytes, 3, 3},     {bytes, sizeof bytes, 9, 1}};
  std::vector<std::uint8_t> want_kinds;
  for (std::uint64_t pts = 0; const auto& c : cases) {
    zv_host_push_video_frame(handle_, c.data, c.size, 1920, 1080, ++pts, 1, 1, c.kind);
    if (!c.want_kind) continue;
    want_kinds.push_back(*c.want_kind);
    wait_for([&] { return host.viewer().events().frame_count() == want_kinds.size(); });
  }
  const auto frames = host.viewer().events().frames();
  ASSERT_EQ(frames.size(), want_kinds.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].frame_kind, want_kinds[i]);
    EXPECT_EQ(frames[i].data, std::vector<std::uint8_t>(bytes, bytes + sizeof bytes));
    EXPECT_EQ(std::tie(frames[i].width, frames[i].height, frames[i].pts_us, frames[i].keyframe, frames[i].full_chroma),
              std::make_tuple(1920, 1080, 3u + i, true, true));
  }
  zv_host_push_audio_packet(handle_, nullptr, 4, 0, 48000, 2);
  zv_host_push_audio_packet(handle_, bytes, 4, 0, 48000, 2);
  wait_for([&] { return !host.viewer().events().audio().empty(); });
  const auto audio = host.viewer().events().audio();
  ASSERT_EQ(audio.size(), 1u);
  EXPECT_EQ(audio[0].pcm, std::vector<std::uint8_t>(bytes, bytes + 4));
  EXPECT_EQ(std::tie(audio[0].sample_rate, audio[0].channels), std::make_tuple(48000u, std::uint8_t{2}));
}

}  // namespace
}  // namespace zv::node

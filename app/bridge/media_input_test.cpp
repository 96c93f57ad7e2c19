// Client input in wire units (positions, moves, scroll steps, non-finite values dropped), the view-only gate
// with the sequence numbers, the stream commands and the host's media pushes.
#include <cmath>
#include <limits>

#include <gmock/gmock.h>

#include "app/fake_core/service_fixture.hpp"

namespace zv::app::bridge::testing {
namespace {

using ::testing::ElementsAre;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class MediaInput : public ServiceFixture {
 protected:
  void SetUp() override {
    makeService();
    clearCalls();
  }
};

TEST_F(MediaInput, PointerPositionsMapOntoTheWireRange) {
  struct Case {
    double x, y;
    const char* sent;  // "x|y"
  };
  const Case cases[] = {{0.5, 0.5, "32767|32767"}, {1.0, 1.0, "65535|65535"}, {-0.2, 1.7, "0|65535"},
                        {0.0, 0.9999999, "0|65534"}, {kNaN, kInf, "0|65535"}};
  for (const auto& c : cases) {
    clearCalls();
    svc().sendMouseNorm(c.x, c.y);
    const auto sent = calls("zv_client_send_mouse_norm");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].substr(sent[0].find('|') + 1), c.sent) << c.x << "," << c.y;
  }
}

TEST_F(MediaInput, MovesAndScrollsAreRoundedClampedOrDropped) {
  struct Case {
    bool scroll;
    double dx, dy;
    std::optional<std::string> sent;  // "dx|dy" without the sequence number, or nothing sent
  };
  const Case cases[] = {
      {false, 0.03, -0.03, std::nullopt},  // rounds to nothing
      {false, 0.03125, 0, "1|0"},          // half away from zero
      {false, -0.03125, 0, "-1|0"},
      {false, 3000, 0, "32767|0"},
      {false, -1e300, 1, "-32768|16"},
      {false, kNaN, 1, std::nullopt},      // not finite: dropped, not converted
      {false, 1, kInf, std::nullopt},
      {true, -0.5, 0.4, "-1|0"},
      {true, 0.4, -0.4, std::nullopt},
      {true, 1e9, -1e9, "32767|-32768"},
      {true, kNaN, kNaN, std::nullopt},
  };
  for (const auto& c : cases) {
    clearCalls();
    if (c.scroll) {
      svc().sendScroll(c.dx, c.dy, true);
    } else {
      svc().sendMouseRelative(c.dx, c.dy);
    }
    auto sent = calls(c.scroll ? "zv_client_send_scroll" : "zv_client_send_mouse_rel");
    SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
    if (!c.sent) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    std::string args = sent[0].substr(sent[0].find('|') + 1);
    if (c.scroll) args = args.substr(0, args.rfind('|'));
    EXPECT_EQ(args, *c.sent);
  }
}

TEST_F(MediaInput, ViewOnlyModeSendsNothingAndUsesNoSequenceNumber) {
  svc().sendMouseRelative(1, 0);     // seq 1
  svc().sendMouseRelative(0.01, 0);  // nothing: no number used
  svc().setClientViewOnly(true);
  svc().sendMouseNorm(0.5, 0.5);
  svc().sendMouseButton(0, true, std::nullopt, 1);
  svc().sendMacKeyCode(0, true, 0);
  svc().sendText("x");
  EXPECT_EQ(fakecore::calls(node()).size(), 1u);
  svc().setClientViewOnly(false);
  svc().sendScroll(0, 2, false);     // seq 2
  svc().sendMouseButton(3, true, std::nullopt, 2);
  svc().sendText("");                // empty: nothing
  EXPECT_THAT(fakecore::calls(node()),
              ElementsAre("zv_client_send_mouse_rel|1|16|0", "zv_client_send_scroll|2|0|2|0",
                          "zv_client_send_mouse_button|3|1|0|0|0|2"));
}

TEST_F(MediaInput, StreamCommands) {
  svc().setLiveStreamQuality(7);
  EXPECT_THAT(calls("zv_client_set_stream_config"), ElementsAre("7|60|14000"));
  EXPECT_EQ(svc().clientSession.activeSessionPreset, 7);
  EXPECT_TRUE(calls("zv_node_send_peer_rpc").empty()) << "no host viewed";
  clearCalls();
  svc().setLiveStreamQuality(0);
  svc().setLiveStreamQuality(2);
  EXPECT_THAT(calls("zv_client_set_stream_config"), ElementsAre("0|60|28000", "2|60|5000"));
  svc().setAudioMuted(true, false);
  EXPECT_TRUE(parts.audio->isMuted());
}

TEST_F(MediaInput, HostMediaPushes) {
  svc().pushHostEncodedVideo(QByteArray(), 1, 1, 1, true, false);
  svc().pushHostAudio(QByteArray(), 1, 48000, 2);
  EXPECT_TRUE(fakecore::calls(node()).empty());
  svc().pushHostEncodedVideo(QByteArray(100, 'x'), 1920, 1080, 33, true, true);
  svc().pushHostAudio(QByteArray(960, 'y'), 34, 48000, 2);
  svc().notifyHostStats(1920, 1080, 60, 9000, true, false, true);
  svc().notifyHostCursorLock(true);
  EXPECT_THAT(fakecore::calls(node()),
              ElementsAre("zv_host_push_video_frame|100|1920|1080|33|1|1|1", "zv_host_push_audio_packet|960|34|48000|2",
                          "zv_host_notify_stats|1920|1080|60|9000|1|0|0|1", "zv_host_notify_cursor_lock|1"));
}

TEST_F(MediaInput, TheRemoteControlSwitchIsStoredAndHandedToTheCore) {
  svc().setAllowHostControl(false);
  EXPECT_FALSE(parts.settings.value("zv.allowHostControl").toBool());
  EXPECT_THAT(calls("zv_node_set_host_enabled"), ElementsAre("0"));
}

}  // namespace
}  // namespace zv::app::bridge::testing

// The host and client sessions against each other on loopback, with the signaling between them pumped by the
// test, and alone on a manual clock for their time-outs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <span>
#include <thread>

#include "core/messages/host_event_packet.hpp"
#include "core/rpc/e2ee/labels.hpp"
#include "core/rtc/test_support.hpp"
#include "core/runtime/channel.hpp"
#include "core/runtime/runtime.hpp"
#include "core/session/client_peer_session.hpp"
#include "core/session/host_peer_session.hpp"
#include "core/session/test_support.hpp"

namespace zv::rtc_session {
namespace {

using namespace std::chrono_literals;
using rtc::testing::eventually;
namespace c2s = messages::client_to_server;
using Msg = messages::ClientToServerMsg;

const Uuid kSession = *Uuid::parse("7d3c1f9e-0000-4000-8000-000000000001");
const Uuid kHostId = *Uuid::parse("7d3c1f9e-0000-4000-8000-0000000000a1");
const Uuid kClientId = *Uuid::parse("7d3c1f9e-0000-4000-8000-0000000000c1");

bool has_line(const test::RecordingEvents& events, std::string_view prefix) {
  for (const auto& line : events.status_lines()) {
    if (line.starts_with(prefix)) return true;
  }
  return false;
}

template <class P>
bool has_input(const std::vector<P>& inputs, const auto& wanted) {
  for (const auto& input : inputs) {
    if (input == wanted) return true;
  }
  return false;
}

using test::Signaling;

class PeerSessionsTest : public ::testing::Test {
 protected:
  PeerSessionsTest() {
    runtime_ = std::move(*runtime::Runtime::create(2, "session-test"));
    host_identity_ = *e2ee::DeviceIdentity::new_random();
    client_identity_ = *e2ee::DeviceIdentity::new_random();
  }
  ~PeerSessionsTest() override {
    if (host_) host_->close();
    if (client_) client_->close();
    host_.reset();
    client_.reset();
    (void)runtime_->shutdown();
  }

  HostSessionConfig host_config(std::shared_ptr<runtime::Clock> clock = runtime::system_clock()) {
    HostSessionConfig config;
    config.executor = runtime_->executor();
    config.filters = NetworkFilters::loopback_for_tests();
    config.default_stun_urls = {};  // no STUN server: nothing leaves the machine
    // Muted, the host still answers connectivity checks (STUN: a first byte of 0 to 3), so the connection stays
    // up while nothing of the session reaches the client.
    config.filters.drop_outgoing = [muted = host_muted_](std::span<const std::uint8_t> d) {
      return muted->load() && !d.empty() && d[0] > 3;
    };
    config.clock = std::move(clock);
    config.identity = host_identity_;
    config.events = host_events_;
    config.attach_rpc = [this](std::shared_ptr<p2p_rpc::DataChannel> channel, auto) { host_rpc_ = channel; };
    config.session_id = kSession;
    config.local_device_id = kHostId;
    config.caller_device_id = kClientId;
    config.caller_name = "Viewer";
    config.policy = {20000, 4000, 60, false};
    config.preferred_fps = 60;
    config.on_ended = [this](std::optional<std::string> reason) { record_end(host_ends_, std::move(reason)); };
    return config;
  }
  ClientSessionConfig client_config(std::shared_ptr<runtime::Clock> clock = runtime::system_clock()) {
    ClientSessionConfig config;
    config.executor = runtime_->executor();
    config.filters = NetworkFilters::loopback_for_tests();
    config.default_stun_urls = {};  // no STUN server: nothing leaves the machine
    config.clock = std::move(clock);
    config.identity = client_identity_;
    config.events = client_events_;
    config.session_id = kSession;
    config.local_device_id = kClientId;
    config.host_device_id = kHostId;
    config.host_name = "Studio";
    config.backgrounded = client_backgrounded_;
    config.foreground_since_ms = client_foreground_since_;
    config.on_ended = [this](std::optional<std::string> reason) { record_end(client_ends_, std::move(reason)); };
    return config;
  }

  // Moves what each side queued to the other: the offer to the client, the answer and candidates across.
  void pump() {
    for (auto& msg : host_signals_.drain()) {
      if (auto* sdp = std::get_if<c2s::RtcSdp>(&msg)) {
        offers_.push_back(*sdp);
        ASSERT_TRUE(client_->apply_remote_offer(sdp->sdp));
      } else if (auto* candidate = std::get_if<c2s::RtcIceCandidate>(&msg)) {
        ASSERT_TRUE(client_->add_remote_candidate({candidate->candidate, candidate->sdp_mid,
                                                   candidate->sdp_mline_index, std::nullopt}));
      } else {
        host_other_.push_back(std::move(msg));
      }
    }
    for (auto& msg : client_signals_.drain()) {
      if (auto* sdp = std::get_if<c2s::RtcSdp>(&msg)) {
        answers_.push_back(*sdp);
        ASSERT_TRUE(host_->apply_remote_answer(sdp->sdp));
      } else if (auto* candidate = std::get_if<c2s::RtcIceCandidate>(&msg)) {
        ASSERT_TRUE(host_->add_remote_candidate({candidate->candidate, candidate->sdp_mid,
                                                 candidate->sdp_mline_index, std::nullopt}));
      } else {
        client_other_.push_back(std::move(msg));
      }
    }
  }
  bool pump_until(const std::function<bool()>& pred) {
    return eventually([&] {
      pump();
      return pred();
    });
  }
  void connect(std::shared_ptr<runtime::Clock> host_clock = runtime::system_clock(),
               std::shared_ptr<runtime::Clock> client_clock = runtime::system_clock()) {
    host_ = *HostPeerSession::create(host_config(std::move(host_clock)), host_signals_.sender);
    client_ = *ClientPeerSession::create(client_config(std::move(client_clock)), client_signals_.sender);
    ASSERT_TRUE(pump_until([&] { return !host_events_->started().empty() && !client_events_->connected().empty(); }));
  }

  std::unique_ptr<runtime::Runtime> runtime_;
  std::shared_ptr<std::atomic<bool>> host_muted_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> client_backgrounded_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<std::uint64_t>> client_foreground_since_ =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<e2ee::DeviceIdentity> host_identity_;
  std::shared_ptr<e2ee::DeviceIdentity> client_identity_;
  std::shared_ptr<test::RecordingEvents> host_events_ = std::make_shared<test::RecordingEvents>();
  std::shared_ptr<test::RecordingEvents> client_events_ = std::make_shared<test::RecordingEvents>();
  Signaling host_signals_;
  Signaling client_signals_;
  std::vector<c2s::RtcSdp> offers_;
  std::vector<c2s::RtcSdp> answers_;
  std::vector<Msg> host_other_;
  std::vector<Msg> client_other_;
  std::shared_ptr<p2p_rpc::DataChannel> host_rpc_;
  using Ends = std::vector<std::optional<std::string>>;
  void record_end(Ends& ends, std::optional<std::string> reason) {
    std::lock_guard lock(ends_mutex_);
    ends.push_back(std::move(reason));
  }
  Ends ends(const Ends& of) const {
    std::lock_guard lock(ends_mutex_);
    return of;
  }
  // The host's client activity watch ends a silent session at its first tick after the limit. The client's one
  // ping on "zv-fast" is often heard only after the host's clock has moved a step or two (usrsctp's timers, which
  // are process-wide, may run on that clock here), so the end comes up to a few steps after the limit counted
  // from the first message: moves the host clock a step at a time until it does.
  bool host_ends_within_steps(int steps, runtime::ManualClock& clock, std::chrono::milliseconds by,
                              std::size_t sleepers) {
    for (int i = 0; i < steps; ++i) {
      clock.advance(by);
      (void)eventually([&] {
        const auto next = clock.next_deadline();
        return !ends(host_ends_).empty() || (clock.sleepers() == sleepers && next && *next > clock.monotonic());
      });
      if (!ends(host_ends_).empty()) return true;
    }
    return false;
  }
  mutable std::mutex ends_mutex_;
  Ends host_ends_;
  Ends client_ends_;
  std::shared_ptr<HostPeerSession> host_;
  std::shared_ptr<ClientPeerSession> client_;
};

TEST_F(PeerSessionsTest, DialConnectsBothSidesWithSignedDescriptionsAndRouteReports) {
  connect();
  ASSERT_EQ(offers_.size(), 1u);
  ASSERT_EQ(answers_.size(), 1u);
  const auto& offer = offers_[0];
  EXPECT_EQ(offer.sdp_type, "offer");
  EXPECT_EQ(offer.target_device_id, kClientId);
  EXPECT_TRUE(client_identity_->verify_and_pin_rtc_sdp(kSession, "offer", kHostId, kClientId, offer.sdp,
                                                       offer.signer_pubkey, offer.sdp_sig));
  const auto& answer = answers_[0];
  EXPECT_EQ(answer.sdp_type, "answer");
  EXPECT_EQ(answer.target_device_id, kHostId);
  EXPECT_TRUE(host_identity_->verify_and_pin_rtc_sdp(kSession, "answer", kClientId, kHostId, answer.sdp,
                                                     answer.signer_pubkey, answer.sdp_sig));

  const auto started = host_events_->started();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].session_id, kSession.to_string());
  EXPECT_EQ(started[0].caller, "Viewer");
  EXPECT_FALSE(started[0].is_relay);
  EXPECT_EQ(host_events_->bitrates().front(), (test::RecordingEvents::Bitrate{started[0].kbps, false}));
  EXPECT_EQ(host_->target_kbps(), started[0].kbps);
  EXPECT_EQ(client_events_->connected(), (std::vector<test::RecordingEvents::Connected>{
                                             {kSession.to_string(), "Studio", false}}));
  EXPECT_TRUE(has_line(*host_events_, "rtc_route:"));
  EXPECT_TRUE(has_line(*client_events_, "rtc_route:"));
  EXPECT_TRUE(host_->is_live_and_active(4500));
  EXPECT_TRUE(client_->is_live_and_active(4500));
}

TEST_F(PeerSessionsTest, ChannelsCarryInputKeyframeRequestsPingsAndTelemetry) {
  connect();
  using R = messages::ReliableInputPacket;
  using F = messages::FastInputPacket;
  // "zv-ctrl" opening asks for the first keyframe.
  ASSERT_TRUE(eventually([&] { return has_input(host_events_->reliable_inputs(), R{R::RequestKeyframe{}}); }));
  // Pings every 500 ms come back as pongs: the client measures a round trip.
  // The round trip is kept before it is counted as a sample: wait for the sample.
  ASSERT_TRUE(eventually([&] { return client_->analytics()->rtt_samples().second >= 1; }));
  EXPECT_GT(client_->rtt_us(), 0u);

  ASSERT_TRUE(eventually([&] { return client_->p2p_rpc_channel() != nullptr; }));
  client_->send_ctrl({R::Key{.usage = 12, .down = true}});
  client_->send_fast({F::MouseNorm{7, 100, 200}});
  ASSERT_TRUE(eventually([&] { return has_input(host_events_->reliable_inputs(), R{R::Key{12, true, 0}}); }));
  ASSERT_TRUE(eventually([&] { return has_input(host_events_->fast_inputs(), F{F::MouseNorm{7, 100, 200}}); }));
  // Keep-alives, pings and reports are the session's own: none reaches the application.
  for (const auto& input : host_events_->fast_inputs()) EXPECT_TRUE(std::holds_alternative<F::MouseNorm>(input.value));

  ASSERT_TRUE(eventually([&] { return host_->p2p_rpc_channel() != nullptr; }));
  EXPECT_EQ(host_rpc_, host_->p2p_rpc_channel());
  using H = messages::HostEventPacket;
  host_->send_on(HostChannel::ctrl, H{H::Stats{1920, 1080, 60, 9000, true, false, true, true, false}}.encode());
  host_->send_on(HostChannel::ctrl, H{H::CursorLock{true}}.encode());
  ASSERT_TRUE(eventually([&] { return !client_events_->telemetry().empty() && !client_events_->cursor_locks().empty(); }));
  const auto telemetry = client_events_->telemetry()[0];
  EXPECT_EQ(telemetry.width, 1920);
  EXPECT_EQ(telemetry.kbps, 9000u);
  EXPECT_TRUE(telemetry.is_relay);
  EXPECT_TRUE(telemetry.privacy_enabled);
  EXPECT_EQ(client_events_->cursor_locks(), std::vector<bool>{true});
  // The host's statistics say the route is relayed: peer RPC leaves the media session's channel.
  EXPECT_TRUE(client_->relayed());
  EXPECT_EQ(client_->p2p_rpc_channel(), nullptr);
}

TEST_F(PeerSessionsTest, ClosingOneSideEndsTheOtherOnceWithTheFinalRecord) {
  connect();
  client_->close();
  client_->close();
  EXPECT_FALSE(client_->is_live_and_active(1u << 30));
  ASSERT_TRUE(eventually([&] { return !ends(host_ends_).empty(); }));
  EXPECT_EQ(ends(host_ends_), Ends{std::string(kPeerConnectionClosedReason)});
  EXPECT_FALSE(host_->is_live_and_active(1u << 30));
  // The closing side ends silently but for its one final analytics record.
  EXPECT_TRUE(ends(client_ends_).empty());
  int finals = 0;
  for (const auto& line : client_events_->status_lines()) {
    finals += line.starts_with("rtc_analytics:") && line.find("\"elapsed_ms\"") != std::string::npos ? 1 : 0;
  }
  EXPECT_GE(finals, 1);
}

TEST_F(PeerSessionsTest, AnswerIntakeKeepsCandidatesUntilAValidAnswerAndIgnoresARepeat) {
  host_ = *HostPeerSession::create(host_config(), host_signals_.sender);
  client_ = *ClientPeerSession::create(client_config(), client_signals_.sender);
  // The client's candidates reach the host before its answer; a broken answer fails and keeps them.
  for (auto& msg : host_signals_.drain()) {
    if (auto* sdp = std::get_if<c2s::RtcSdp>(&msg)) {
      ASSERT_TRUE(client_->apply_remote_offer(sdp->sdp));
    }
    if (auto* c = std::get_if<c2s::RtcIceCandidate>(&msg)) {
      ASSERT_TRUE(client_->add_remote_candidate({c->candidate, c->sdp_mid, c->sdp_mline_index, std::nullopt}));
    }
  }
  std::optional<std::string> answer;
  ASSERT_TRUE(eventually([&] {
    for (auto& msg : client_signals_.drain()) {
      if (auto* sdp = std::get_if<c2s::RtcSdp>(&msg)) answer = sdp->sdp;
      if (auto* c = std::get_if<c2s::RtcIceCandidate>(&msg)) {
        EXPECT_TRUE(host_->add_remote_candidate({c->candidate, c->sdp_mid, c->sdp_mline_index, std::nullopt}));
      }
    }
    return answer && has_line(*client_events_, "rtc_diag:ICE 采集完成");
  }));
  EXPECT_FALSE(host_->apply_remote_answer("v=0\r\nnot an answer\r\n"));
  ASSERT_TRUE(host_->apply_remote_answer(*answer));
  EXPECT_TRUE(host_->apply_remote_answer("v=0\r\nnot an answer\r\n"));  // dropped: an answer is set
  // Only the buffered candidates can connect the pair: nothing more is pumped to the host.
  ASSERT_TRUE(eventually([&] {
    for (auto& msg : host_signals_.drain()) {
      if (auto* c = std::get_if<c2s::RtcIceCandidate>(&msg)) {
        EXPECT_TRUE(client_->add_remote_candidate({c->candidate, c->sdp_mid, c->sdp_mline_index, std::nullopt}));
      }
    }
    return !host_events_->started().empty();
  }));
}

TEST_F(PeerSessionsTest, ARepeatedOfferResendsTheSignedAnswerOnly) {
  host_ = *HostPeerSession::create(host_config(), host_signals_.sender);
  client_ = *ClientPeerSession::create(client_config(), client_signals_.sender);
  std::string offer;
  for (auto& msg : host_signals_.drain()) {
    if (auto* sdp = std::get_if<c2s::RtcSdp>(&msg)) offer = sdp->sdp;
  }
  ASSERT_TRUE(client_->apply_remote_offer(offer));
  ASSERT_TRUE(client_->apply_remote_offer("garbage"));
  std::vector<c2s::RtcSdp> answers;
  for (auto& msg : client_signals_.drain()) {
    if (auto* sdp = std::get_if<c2s::RtcSdp>(&msg)) answers.push_back(*sdp);
  }
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].sdp, answers[1].sdp);
  EXPECT_TRUE(host_identity_->verify_and_pin_rtc_sdp(kSession, "answer", kClientId, kHostId, answers[1].sdp,
                                                     answers[1].signer_pubkey, answers[1].sdp_sig));
}

TEST_F(PeerSessionsTest, HostWatchdogEndsASessionThatNeverConnectsAndTellsTheCaller) {
  auto clock = std::make_shared<runtime::ManualClock>();
  host_ = *HostPeerSession::create(host_config(clock), host_signals_.sender);
  ASSERT_TRUE(eventually([&] { return clock->sleepers() >= 1; }));
  clock->advance(kConnectWatchdog - 1ms);
  EXPECT_FALSE(host_->ended());
  clock->advance(1ms);
  ASSERT_TRUE(eventually([&] { return !ends(host_ends_).empty(); }));
  // The application never heard of a start, so the owner reports no end either.
  EXPECT_EQ(ends(host_ends_), Ends{std::nullopt});
  bool told = false;
  for (auto& msg : host_signals_.drain()) {
    if (auto* end = std::get_if<c2s::EndSession>(&msg)) {
      told = end->session_id == kSession && end->reason == kHostConnectTimeoutReason;
    }
  }
  EXPECT_TRUE(told);
  EXPECT_FALSE(host_->is_live_and_active(1u << 30));
}

TEST_F(PeerSessionsTest, ClientHandshakeTimeoutEndsWithTheUserTextAndTellsTheServer) {
  auto clock = std::make_shared<runtime::ManualClock>();
  client_ = *ClientPeerSession::create(client_config(clock), client_signals_.sender);
  ASSERT_TRUE(eventually([&] { return clock->sleepers() >= 1; }));
  clock->advance(kHandshakeTimeout);
  ASSERT_TRUE(eventually([&] { return !ends(client_ends_).empty(); }));
  EXPECT_EQ(ends(client_ends_), Ends{std::string(kHandshakeTimeoutText)});
  bool told = false;
  for (auto& msg : client_signals_.drain()) {
    if (auto* end = std::get_if<c2s::EndSession>(&msg)) told = end->reason == kHandshakeTimeoutReason;
  }
  EXPECT_TRUE(told);
  // No analytics record for a session that never connected, and close() adds no second end.
  client_->close();
  EXPECT_FALSE(has_line(*client_events_, "rtc_analytics:"));
  EXPECT_EQ(ends(client_ends_).size(), 1u);
}

// Moves a manual clock on by step, then waits until the n sleepers it had are asleep again, each past the new time.
void step(runtime::ManualClock& clock, std::chrono::milliseconds by, std::size_t n) {
  clock.advance(by);
  ASSERT_TRUE(eventually([&] {
    const auto next = clock.next_deadline();
    return clock.sleepers() == n && next && *next > clock.monotonic();
  }));
}

TEST_F(PeerSessionsTest, ConnectedSessionOutlivesTheWatchdog) {
  auto clock = std::make_shared<runtime::ManualClock>();
  host_ = *HostPeerSession::create(host_config(clock), host_signals_.sender);
  client_ = *ClientPeerSession::create(client_config(), client_signals_.sender);
  ASSERT_TRUE(pump_until([&] { return !host_events_->started().empty(); }));
  ASSERT_TRUE(eventually([&] { return client_->p2p_rpc_channel() != nullptr; }));
  // The client stays active all along (a key each step), so only a wrong watchdog could end the session.
  using R = messages::ReliableInputPacket;
  const std::size_t sleepers = clock->sleepers();  // the connect watchdog and the activity watch
  for (std::uint16_t i = 0; i < 13; ++i) {
    client_->send_ctrl({R::Key{.usage = i, .down = true}});
    ASSERT_TRUE(eventually([&] { return has_input(host_events_->reliable_inputs(), R{R::Key{i, true, 0}}); }));
    step(*clock, 2000ms, i < 12 ? sleepers : sleepers - 1);
  }
  EXPECT_FALSE(host_->ended());
  EXPECT_TRUE(ends(host_ends_).empty());
}

// Frames of varied sizes (one chunk, a chunk and a byte, long paced ones), each byte telling its frame apart.
std::vector<std::uint8_t> frame_bytes(std::size_t index, std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(index * 31 + i * 7);
  return bytes;
}

TEST_F(PeerSessionsTest, PushedVideoArrivesWholeAndInOrderAndSoundArrivesComplete) {
  connect();
  // The viewer's first frames begin with a keyframe; the host starts with one.
  const std::vector<std::size_t> sizes = {1140, 1141, 1, 40000, 12 * 1140 + 5, 300, 90000, 2000};
  using R = messages::ReliableInputPacket;
  auto keyframe_requests = [&] {
    std::size_t n = 0;
    for (const auto& input : host_events_->reliable_inputs()) n += std::holds_alternative<R::RequestKeyframe>(input.value);
    return n;
  };
  auto arrived = [&](std::uint64_t pts) {
    for (const auto& frame : client_events_->frames()) {
      if (frame.pts_us == pts) return true;
    }
    return false;
  };
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const VideoFrame frame{frame_bytes(i, sizes[i]), 1000 * i, 1920, 1080, i == 0, i == 3, 1};
    std::size_t requests = keyframe_requests();
    host_->enqueue_video_frame(frame);
    // Wait for each, as an encoder would answer: a frame that loss made useless is asked for again as a keyframe.
    ASSERT_TRUE(eventually([&] {
      if (arrived(frame.pts_us)) return true;
      if (const std::size_t now = keyframe_requests(); now > requests) {
        requests = now;
        VideoFrame again = frame;
        again.keyframe = true;
        host_->enqueue_video_frame(std::move(again));
      }
      return false;
    })) << i;
  }
  // In order, each bit-exact: nothing out of order or corrupted reaches the viewer.
  std::uint64_t last_pts = 0;
  for (const auto& frame : client_events_->frames()) {
    const std::size_t i = frame.pts_us / 1000;
    ASSERT_LT(i, sizes.size());
    EXPECT_GE(frame.pts_us, last_pts);
    last_pts = frame.pts_us;
    EXPECT_EQ(frame.data, frame_bytes(i, sizes[i])) << i;
    EXPECT_EQ(frame.width, 1920);
    EXPECT_EQ(frame.height, 1080);
    EXPECT_EQ(frame.full_chroma, i == 3);
  }
  EXPECT_TRUE(client_events_->frames().front().keyframe);
  EXPECT_GE(client_->analytics()->video_rx_bytes(), 1140u * 120);

  // One second of 48 kHz stereo in 10 ms buffers, each cut into datagram-sized pieces on the way.
  auto received_bytes = [&] {
    std::size_t n = 0;
    for (const auto& a : client_events_->audio()) n += a.pcm.size();
    return n;
  };
  std::vector<std::uint8_t> sent;
  for (int i = 0; i < 100; ++i) {
    auto pcm = frame_bytes(i, 1920);
    sent.insert(sent.end(), pcm.begin(), pcm.end());
    host_->enqueue_audio_packet({std::move(pcm), 10'000u * i, 48000, 2});
    // The audio queue keeps the newest 32: let the writer catch up now and then, as a sound card's pace would.
    if (i % 16 == 15) {
      ASSERT_TRUE(eventually([&] { return received_bytes() == sent.size(); }));
    }
  }
  ASSERT_TRUE(eventually([&] { return received_bytes() == sent.size(); }));
  std::vector<std::uint8_t> received;
  last_pts = 0;
  for (const auto& a : client_events_->audio()) {
    EXPECT_EQ(a.sample_rate, 48000u);
    EXPECT_EQ(a.channels, 2);
    EXPECT_GE(a.pts_us, last_pts);
    last_pts = a.pts_us;
    received.insert(received.end(), a.pcm.begin(), a.pcm.end());
  }
  EXPECT_EQ(received, sent);
}

TEST_F(PeerSessionsTest, HostEndsASessionWhoseClientFellSilentAndTellsTheServer) {
  // Both sides on manual clocks: the client's clock stands still, so it sends no keepalives and at most one ping:
  // only its first keyframe request (when "zv-ctrl" opens) and that ping count as messages.
  auto host_clock = std::make_shared<runtime::ManualClock>();
  auto client_clock = std::make_shared<runtime::ManualClock>();
  connect(host_clock, client_clock);
  ASSERT_TRUE(eventually([&] { return !host_events_->reliable_inputs().empty(); }));
  const std::size_t sleepers = host_clock->sleepers();  // the connect watchdog and the activity watch
  for (int i = 0; i < 7; ++i) step(*host_clock, 2000ms, sleepers);
  EXPECT_FALSE(host_->ended()) << "14 s of silence";
  ASSERT_TRUE(host_ends_within_steps(4, *host_clock, 2000ms, sleepers));
  EXPECT_EQ(ends(host_ends_), Ends{std::string(kClientInactiveReason)});
  bool told = false;
  for (auto& msg : host_signals_.drain()) {
    if (auto* end = std::get_if<c2s::EndSession>(&msg)) told = end->reason == kClientInactiveReason;
  }
  EXPECT_TRUE(told);
}

TEST_F(PeerSessionsTest, ABackgroundedClientKeepsItsSessionLonger) {
  auto host_clock = std::make_shared<runtime::ManualClock>();
  auto client_clock = std::make_shared<runtime::ManualClock>();
  connect(host_clock, client_clock);
  ASSERT_TRUE(eventually([&] { return client_->p2p_rpc_channel() != nullptr; }));
  using R = messages::ReliableInputPacket;
  client_->send_ctrl({R::Backgrounded{true}});
  // "zv-ctrl" is ordered: once the key behind it is in, so is the flag.
  client_->send_ctrl({R::Key{.usage = 4, .down = true}});
  ASSERT_TRUE(eventually([&] { return has_input(host_events_->reliable_inputs(), R{R::Key{4, true, 0}}); }));
  std::size_t sleepers = host_clock->sleepers();
  for (int i = 0; i < 20; ++i) {
    step(*host_clock, 2000ms, i < 12 ? sleepers : sleepers - 1);  // the connect watchdog leaves at 25 s
  }
  EXPECT_FALSE(host_->ended()) << "40 s in the background";
  for (int i = 0; i < 7; ++i) step(*host_clock, 2000ms, sleepers - 1);
  EXPECT_FALSE(host_->ended()) << "54 s in the background";
  ASSERT_TRUE(host_ends_within_steps(4, *host_clock, 2000ms, sleepers - 1));
  EXPECT_EQ(ends(host_ends_), Ends{std::string(kClientBackgroundReason)});
}

std::size_t count_lines(const test::RecordingEvents& events, std::string_view prefix) {
  std::size_t n = 0;
  for (const auto& line : events.status_lines()) n += line.starts_with(prefix) ? 1 : 0;
  return n;
}

// A client on a manual clock whose host has fallen silent: the connection stays up, but nothing of the session
// arrives any more.
class StalledClientTest : public PeerSessionsTest {
 protected:
  void SetUp() override {
    connect(runtime::system_clock(), clock_);
    // The picture has begun (so the video task asks for nothing itself) and every channel is open.
    host_->enqueue_video_frame({{1, 2, 3}, 0, 640, 360, true, false, 1});
    ASSERT_TRUE(eventually([&] { return !client_events_->frames().empty() && client_->p2p_rpc_channel(); }));
    ASSERT_TRUE(eventually([&] { return keyframe_requests() >= 1; }));  // the one of "zv-ctrl" opening
    // What the host sent before the mute (a pong to the first ping) may still arrive during the first steps. The
    // viewer counts its silence from the later of the last arrival and its return to the foreground: that return
    // is set 2 s ahead, where no late arrival reaches, and falls on a watchdog tick (the clock has not moved
    // since the connect, which started the watchdog).
    host_muted_->store(true);
    client_foreground_since_->store(static_cast<std::uint64_t>(clock_->wall_millis()) + 2000);
    baseline_requests_ = keyframe_requests();
    // Asleep on the clock: the handshake time-out, the media watchdog, the analytics reports, the video
    // staleness tick, the keep-alives on "zv-ctrl" and the pings on "zv-fast".
    sleepers_ = 6;
    ASSERT_TRUE(eventually([&] { return clock_->sleepers() == sleepers_; })) << clock_->sleepers();
  }

  std::size_t keyframe_requests() const {
    std::size_t n = 0;
    for (const auto& input : host_events_->reliable_inputs()) {
      n += std::holds_alternative<messages::ReliableInputPacket::RequestKeyframe>(input.value) ? 1 : 0;
    }
    return n;
  }
  // The keyframe requests the client sent since the mute, once everything it sent on "zv-ctrl" has arrived.
  std::size_t requests_since_mute(std::uint16_t marker) {
    using R = messages::ReliableInputPacket;
    client_->send_ctrl({R::Key{.usage = marker, .down = true}});
    EXPECT_TRUE(eventually([&] { return has_input(host_events_->reliable_inputs(), R{R::Key{marker, true, 0}}); }));
    return keyframe_requests() - baseline_requests_;
  }
  // Steps 400 ms (one watchdog tick) until the buffering line shows; the number of steps taken.
  int steps_to_buffering() {
    for (int k = 1; k <= 12; ++k) {
      step(*clock_, 400ms, sleepers_);
      // The tick has run: the watchdog is asleep again.
      if (count_lines(*client_events_, "rtc_health:buffering") > 0) return k;
    }
    return 0;
  }

  std::shared_ptr<runtime::ManualClock> clock_ = std::make_shared<runtime::ManualClock>();
  std::size_t baseline_requests_ = 0;
  std::size_t sleepers_ = 0;
};

TEST_F(StalledClientTest, BuffersAsksForKeyframesEveryIntervalAndEndsAtTheDisconnectLimit) {
  // Direct route: buffering from 2 s of silence (the tick at 4 s, counted from the return 2 s in), a keyframe
  // request then and every 1.4 s (at 400 ms resolution: every fourth tick), the end at 6.5 s (the tick at 8.8 s).
  ASSERT_EQ(steps_to_buffering(), 10);
  for (int k = 11; k <= 21; ++k) step(*clock_, 400ms, sleepers_);
  EXPECT_EQ(requests_since_mute(90), 3u) << "at the first buffering tick, 1.6 s and 3.2 s later";
  EXPECT_EQ(count_lines(*client_events_, "rtc_health:buffering"), 1u);
  EXPECT_EQ(count_lines(*client_events_, "rtc_health:recovered"), 0u);
  EXPECT_TRUE(ends(client_ends_).empty()) << "6.4 s of silence";

  const std::size_t records = count_lines(*client_events_, "rtc_analytics:");
  clock_->advance(400ms);
  ASSERT_TRUE(eventually([&] { return !ends(client_ends_).empty(); }));
  EXPECT_EQ(ends(client_ends_), Ends{std::string(kPeerDisconnectedReason)});
  EXPECT_EQ(count_lines(*client_events_, "rtc_analytics:"), records + 1) << "the final record, before the end";
  EXPECT_TRUE(client_->ended());
}

TEST_F(StalledClientTest, InTheBackgroundTheWatchdogWaitsHoweverLongTheSilence) {
  client_backgrounded_->store(true);
  for (int k = 0; k < 30; ++k) step(*clock_, 400ms, sleepers_);
  EXPECT_EQ(count_lines(*client_events_, "rtc_health:buffering"), 0u);
  EXPECT_TRUE(ends(client_ends_).empty());
  EXPECT_FALSE(client_->ended());
}

// The watchdog's end, the user's hang-up and the peer's close race: the session ends once, with one final record.
TEST_F(StalledClientTest, RacingEndsReportOneEndAndOneFinalRecord) {
  ASSERT_EQ(steps_to_buffering(), 10);
  for (int k = 11; k <= 21; ++k) step(*clock_, 400ms, sleepers_);
  const std::size_t records = count_lines(*client_events_, "rtc_analytics:");
  ASSERT_TRUE(ends(client_ends_).empty());

  // The next tick ends the session on its own; at the same moment the user hangs up and the host goes away.
  host_muted_->store(false);
  std::atomic<int> ready{0};
  auto together = [&](auto body) {
    return std::thread([&ready, body] {
      ready.fetch_add(1);
      while (ready.load() < 3) std::this_thread::yield();
      body();
    });
  };
  std::thread watchdog = together([this] { clock_->advance(400ms); });
  std::thread hang_up = together([this] { client_->close(); });
  std::thread peer = together([this] { host_->close(); });
  watchdog.join();
  hang_up.join();
  peer.join();

  ASSERT_TRUE(eventually([&] { return client_->ended() && clock_->sleepers() == 0; }));
  const auto reported = ends(client_ends_);
  EXPECT_LE(reported.size(), 1u);
  for (const auto& reason : reported) {
    EXPECT_TRUE(reason == std::string(kPeerDisconnectedReason) || reason == std::string(kPeerConnectionClosedReason))
        << reason.value_or("<none>");
  }
  EXPECT_EQ(count_lines(*client_events_, "rtc_analytics:"), records + 1);
  EXPECT_FALSE(client_->is_live_and_active(1u << 30));
}

TEST(RouteFps, ClampsThePreferredRateByRoute) {
  struct Case {
    RouteClass route;
    std::uint16_t preferred;
    std::uint16_t fps;
  };
  for (const Case& c : {Case{RouteClass::Relay, 60, 30}, Case{RouteClass::Relay, 0, 24}, Case{RouteClass::Direct, 60, 60},
                        Case{RouteClass::Direct, 240, 120}, Case{RouteClass::Lan, 240, 144},
                        Case{RouteClass::Lan, 10, 24}}) {
    EXPECT_EQ(route_fps(c.route, c.preferred), c.fps) << static_cast<int>(c.route) << " " << c.preferred;
  }
}

}  // namespace
}  // namespace zv::rtc_session

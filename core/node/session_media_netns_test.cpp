// Real media between two nodes in network namespaces of the test's own (needs root): HEVC from libx265 pushed on
// the host reaches the viewer's slot 19 byte for byte and in order, also when datagrams are lost on the way, and
// sound pushed on the host reaches slot 20 complete. A frame the viewer gives up on (late or lost) is made good by
// the keyframe it asks for, as a live picture is.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "core/ice/test_support/netns.hpp"
#include "core/node/session_relay_support.hpp"
#include "core/node/test_pattern_encoder.hpp"

// libx265 keeps buffers of every encoder it opens until the process ends; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }

namespace zv::node {
namespace {

using namespace std::chrono_literals;
using testing::Relay;
using testing::Side;
using testing::SlotCall;
using testing::TestPatternEncoder;
using testing::parse_video_slot;

constexpr int kWidth = 960;
constexpr int kHeight = 540;
constexpr int kFrames = 300;
// As long as the recorders wait for an event.
constexpr auto kPatience = 20s;

// The host's outgoing media datagrams, some of which it loses: RTP only (the header travels in the clear under
// SRTP), so the set-up, the data channels and the RTCP feedback are untouched.
struct Loss {
  std::mutex mutex;
  bool on = false;
  unsigned percent = 3;
  std::mt19937 random{23};
  std::set<std::pair<std::uint32_t, std::uint16_t>> sent;  // (SSRC, sequence number) seen
  std::set<std::uint32_t> damaged;                         // RTP timestamps of first sendings lost
  std::size_t dropped = 0;

  bool drop(std::span<const std::uint8_t> d) {
    const bool rtp = d.size() >= 12 && d[0] >= 128 && d[0] <= 191 && !(d[1] >= 192 && d[1] <= 223);
    if (!rtp) return false;
    std::lock_guard lock(mutex);
    if (!on) return false;
    const auto seq = static_cast<std::uint16_t>(d[2] << 8 | d[3]);
    const std::uint32_t timestamp = std::uint32_t{d[4]} << 24 | std::uint32_t{d[5]} << 16 | d[6] << 8 | d[7];
    const std::uint32_t ssrc = std::uint32_t{d[8]} << 24 | std::uint32_t{d[9]} << 16 | d[10] << 8 | d[11];
    const bool first = sent.insert({ssrc, seq}).second;
    if (random() % 100 >= percent) return false;
    ++dropped;
    if (first) damaged.insert(timestamp);
    return true;
  }
};

class MediaNetns : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pair_.create(), "");
    auto filters = rtc_session::NetworkFilters::production();
    filters.drop_outgoing = [loss = loss_](std::span<const std::uint8_t> d) { return loss->drop(d); };
    host_.emplace("a0a0a0a0-0000-4000-8000-000000000023", pair_.name(0), std::move(filters));
    client_.emplace("c1c1c1c1-0000-4000-8000-000000000023", pair_.name(1),
                    rtc_session::NetworkFilters::production());
    ASSERT_TRUE(host_->handle && client_->handle);
    ASSERT_TRUE(relay_.connect(
        *client_, *host_,
        [this](const SlotCall& call) {
          if (call.slot != 14) return;
          {
            std::lock_guard lock(requests_mutex_);
            requests_.push_back(std::chrono::steady_clock::now());
          }
          progress_.notify_all();
        },
        [this](const SlotCall& call) {
          if (call.slot != 19) return;
          {
            std::lock_guard lock(requests_mutex_);
            newest_pts_ = parse_video_slot(call.args).pts;
          }
          progress_.notify_all();
        }));
    ASSERT_EQ(encoder_.error(), "");
  }

  // Hangs up and waits until both nodes have let their sessions go: a node destroyed with a live session would
  // leave its connection's cycle of transports behind.
  void TearDown() override {
    if (!client_ || !host_ || !client_->handle || !host_->handle) return;
    zv_node_disconnect_client(client_->handle);
    EXPECT_TRUE(testing::eventually([&] {
      return !node_of(host_->handle).state()->host_session.get() &&
             !node_of(client_->handle).state()->client_session.get();
    }));
  }

  std::size_t keyframe_requests() {
    std::lock_guard lock(requests_mutex_);
    return requests_.size();
  }

  // Waits until the viewer has shown the frame of pts_us, or has asked for a keyframe since the last picture was
  // encoded: it gives up on a frame whose pieces come later than it waits (a stalled reader on a loaded machine
  // is as late as a lossy road), and the next picture, a keyframe, answers it. False when neither happens.
  bool wait_for_frame_or_request(std::uint64_t pts_us) {
    std::unique_lock lock(requests_mutex_);
    return progress_.wait_for(lock, kPatience, [&] { return newest_pts_ == pts_us || requests_.size() > answered_; });
  }
  std::uint64_t newest_pts() {
    std::lock_guard lock(requests_mutex_);
    return newest_pts_;
  }

  // Encodes the next picture (a keyframe when the host was asked for one since the last) and pushes it.
  TestPatternEncoder::Picture push_next(std::uint64_t pts_us) {
    const std::size_t requests = keyframe_requests();
    auto picture = encoder_.next(requests > answered_);
    answered_ = requests;
    EXPECT_TRUE(picture);
    if (!picture) return {};
    zv_host_push_video_frame(host_->handle, picture->data.data(), picture->data.size(), kWidth, kHeight, pts_us,
                             picture->keyframe, 0, 1);
    return *picture;
  }

  // What the nodes' threads touch goes before the nodes, which stop first.
  ice::testing::NamespacePair pair_{23};
  std::shared_ptr<Loss> loss_ = std::make_shared<Loss>();
  std::mutex requests_mutex_;  // also over newest_pts_
  std::condition_variable progress_;  // a keyframe request or a frame shown
  std::vector<std::chrono::steady_clock::time_point> requests_;  // when the host was asked for a keyframe
  std::uint64_t newest_pts_ = 0;                                  // of the frame the viewer showed last
  Relay relay_;
  std::optional<Side> host_;
  std::optional<Side> client_;
  TestPatternEncoder encoder_{kWidth, kHeight, 60, 4000};
  std::size_t answered_ = 0;
};

TEST_F(MediaNetns, HevcArrivesExactlyAndInOrderThenTenSecondsOfSoundComplete) {
  // One picture at a time, the next once the viewer has shown this one or asked for a keyframe in its place; the
  // run goes on until the last picture pushed is shown.
  std::map<std::uint64_t, std::string> sent;  // by pts, as slot 19 gives it
  std::uint64_t pts = 0;
  for (int i = 0; i < kFrames || newest_pts() != pts; ++i) {
    pts = 1'000'000 + 16'667u * i;
    const auto picture = push_next(pts);
    sent[pts] = std::string(picture.data.begin(), picture.data.end()) + "|960|540|" + std::to_string(pts) + "|" +
                (picture.keyframe ? "1" : "0") + "|0|1";
    ASSERT_TRUE(wait_for_frame_or_request(pts)) << "frame " << i;
  }
  // What was shown was sent, byte for byte, in order and once; after a frame given up on, the picture resumes
  // only with a keyframe.
  ASSERT_TRUE(client_->recorder.wait_until([&](const std::vector<SlotCall>& calls) {
    const auto newest = std::find_if(calls.rbegin(), calls.rend(), [](const SlotCall& c) { return c.slot == 19; });
    return newest != calls.rend() && parse_video_slot(newest->args).pts == pts;
  }));
  const auto shown = client_->recorder.of_slot(19);
  auto next_sent = sent.begin();
  for (const std::string& args : shown) {
    const auto frame = parse_video_slot(args);
    const auto it = sent.find(frame.pts);
    ASSERT_TRUE(it != sent.end()) << frame.pts;
    ASSERT_TRUE(next_sent != sent.end() && frame.pts >= next_sent->first) << "out of order or twice";
    EXPECT_TRUE(args == it->second) << "frame " << frame.pts << " arrived changed";
    EXPECT_TRUE(it == next_sent || frame.keyframe) << "frame " << frame.pts << " shown after a gap";
    next_sent = std::next(it);
  }
  std::printf("%zu of %zu frames shown; %zu keyframe requests\n", shown.size(), sent.size(), keyframe_requests());
  EXPECT_GT(shown.size(), sent.size() / 2);

  // 10 s of 48 kHz stereo in 10 ms buffers, each sample its own number; never more than eight buffers on the way,
  // so the host's queue of 32 never overflows. Each buffer reaches the viewer in two pieces.
  constexpr int kBuffers = 1000;
  constexpr std::size_t kSamples = 960;
  std::string pcm_sent;
  for (int k = 0; k < kBuffers; ++k) {
    if (k >= 8) {
      ASSERT_TRUE(client_->recorder.wait_for_count(20, 2 * (k - 7))) << "buffer " << k - 8;
    }
    std::vector<std::int16_t> samples(kSamples);
    for (std::size_t s = 0; s < kSamples; ++s) samples[s] = static_cast<std::int16_t>(k * kSamples + s);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.data());
    zv_host_push_audio_packet(host_->handle, bytes, kSamples * 2, 10'000u * k, 48000, 2);
    pcm_sent.append(reinterpret_cast<const char*>(bytes), kSamples * 2);
  }
  ASSERT_TRUE(client_->recorder.wait_for_count(20, 2 * kBuffers));
  std::string pcm_received;
  std::uint64_t expected_pts = 0;
  for (const std::string& args : client_->recorder.of_slot(20)) {
    // length|pts|rate|channels|bytes
    std::vector<std::size_t> bars;
    for (std::size_t at = 0; bars.size() < 4; ++at) {
      if (args[at] == '|') bars.push_back(at);
    }
    const std::size_t length = std::stoull(args.substr(0, bars[0]));
    EXPECT_EQ(std::stoull(args.substr(bars[0] + 1, bars[1] - bars[0] - 1)), expected_pts);
    EXPECT_EQ(args.substr(bars[1] + 1, bars[3] - bars[1] - 1), "48000|2");
    pcm_received += args.substr(bars[3] + 1);
    EXPECT_EQ(args.size() - bars[3] - 1, length);
    expected_pts = (pcm_received.size() / 4) * 1'000'000 / 48000;
  }
  EXPECT_EQ(pcm_received.size(), pcm_sent.size());
  EXPECT_TRUE(pcm_received == pcm_sent) << "the sound arrived changed";
}

TEST_F(MediaNetns, WithThreePercentLostNackRepairsAndNothingArrivesOutOfOrderOrDamaged) {
  std::map<std::uint64_t, std::string> sent;  // by pts
  {
    std::lock_guard lock(loss_->mutex);
    loss_->on = true;
  }
  // A 60 fps source for five seconds.
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kFrames; ++i) {
    const std::uint64_t pts = 1'000'000 + 16'667u * i;
    const auto picture = push_next(pts);
    sent[pts].assign(picture.data.begin(), picture.data.end());
    std::this_thread::sleep_until(start + i * 16667us);
  }
  {
    std::lock_guard lock(loss_->mutex);
    loss_->on = false;
  }
  // A last keyframe on a clean path closes the run: once it is in, everything before it has been decided.
  const std::size_t delivered_before = client_->recorder.of_slot(19).size();
  std::uint64_t last_pts = 1'000'000 + 16'667u * kFrames;
  auto last = encoder_.next(true);
  ASSERT_TRUE(last);
  zv_host_push_video_frame(host_->handle, last->data.data(), last->data.size(), kWidth, kHeight, last_pts, 1, 0, 1);
  sent[last_pts].assign(last->data.begin(), last->data.end());
  ASSERT_TRUE(client_->recorder.wait_until([&](const std::vector<SlotCall>& calls) {
    std::size_t count = 0;
    const SlotCall* newest = nullptr;
    for (const auto& call : calls) {
      if (call.slot != 19) continue;
      ++count;
      newest = &call;
    }
    return count > delivered_before && parse_video_slot(newest->args).pts == last_pts;
  }));

  std::set<std::uint32_t> damaged;
  std::size_t dropped = 0;
  {
    std::lock_guard lock(loss_->mutex);
    damaged = loss_->damaged;
    dropped = loss_->dropped;
  }
  ASSERT_GT(dropped, 0u);
  std::uint64_t previous = 0;
  std::size_t repaired = 0;
  const auto frames = client_->recorder.of_slot(19);
  for (const std::string& args : frames) {
    const auto frame = parse_video_slot(args);
    ASSERT_GT(frame.pts, previous) << "out of order or twice";
    previous = frame.pts;
    ASSERT_TRUE(sent.count(frame.pts)) << frame.pts;
    EXPECT_TRUE(frame.data == sent[frame.pts]) << "frame " << frame.pts << " arrived changed";
    repaired += damaged.count(static_cast<std::uint32_t>(frame.pts * 90 / 1000));
  }
  EXPECT_GT(repaired, 0u) << "no frame that lost a packet was completed by a retransmission";
  std::printf("%zu datagrams lost; %zu of %zu frames delivered, %zu of them repaired; %zu keyframe requests\n",
              dropped, frames.size(), sent.size(), repaired, keyframe_requests());
  // The stream stays watchable: most frames get through.
  EXPECT_GT(frames.size(), sent.size() / 2);

  // The viewer asks for keyframes no more often than its minimum interval allows (180 ms on a direct road with a
  // short round trip); the first request comes from the opening of the control channel and is not the video
  // task's. The slack covers delivery jitter between the two nodes.
  std::lock_guard lock(requests_mutex_);
  for (std::size_t i = 2; i < requests_.size(); ++i) {
    EXPECT_GE(requests_[i] - requests_[i - 1], 120ms) << "requests " << i - 1 << " and " << i;
  }
}

}  // namespace
}  // namespace zv::node

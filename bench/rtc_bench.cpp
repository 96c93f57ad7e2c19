// Two peer connections joined by an in-memory datagram pair, without a network:
// - bulk transfer over an ordered, reliable data channel: DTLS, SCTP and the channel machinery;
// - a video frame's added latency through the host's send path (its video writer: chunks, RTP, SRTP, up to the
//   path) and the viewer's (SRTP, the track, the frame assembler), split where the time goes: from the queue to
//   the first chunk on the path (the writer's wake-up), from the first chunk to the last (the cost per chunk
//   times the chunks), from the last chunk to the whole frame out of the assembler. A 1080p keyframe's size
//   beside a frame of one chunk on the same path, with a plain copy of the keyframe's bytes and its chunks
//   through SRTP alone, in one run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "bench/stats.hpp"
#include "core/messages/media_headers.hpp"
#include "core/rtc/peer_connection.hpp"
#include "core/rtc/rtp.hpp"
#include "core/rtc/srtp_session.hpp"
#include "core/rtc/test_support.hpp"
#include "core/runtime/runtime.hpp"
#include "core/session/assembler.hpp"
#include "core/session/host_send_path.hpp"
#include "core/session/test_support.hpp"

namespace {

using namespace zv::rtc;

constexpr std::size_t kBatch = 32 * 1024 * 1024;  // bytes per iteration
constexpr std::uint64_t kHighWater = 1024 * 1024;

struct Pair {
  std::unique_ptr<zv::runtime::Runtime> runtime = std::move(*zv::runtime::Runtime::create(2, "zv-rtc-bench"));
  std::shared_ptr<PeerConnection> sender, receiver;
  std::shared_ptr<DataChannel> channel;

  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  std::uint64_t received = 0;

  Pair() {
    Api api(zv::rtc::testing::external_transport_settings(), runtime->executor());
    sender = *api.create_peer_connection({});
    receiver = *api.create_peer_connection({});
    receiver->on_data_channel([this](std::shared_ptr<DataChannel> ch) {
      ch->on_message([this](DataChannelMessage msg) {
        std::lock_guard lock(m);
        received += msg.data.size();
        cv.notify_all();
      });
    });
    channel = *sender->create_data_channel("bulk");
    channel->set_buffered_amount_low_threshold(kHighWater / 2);
    channel->on_open([this] {
      std::lock_guard lock(m);
      open = true;
      cv.notify_all();
    });
    channel->on_buffered_amount_low([this] { cv.notify_all(); });
    (void)zv::rtc::testing::negotiate(*sender, *receiver);
    auto [a, b] = make_memory_datagram_pair();
    sender->set_transport(a);
    receiver->set_transport(b);
    std::unique_lock lock(m);
    cv.wait(lock, [this] { return open; });
  }

  ~Pair() {
    sender->close();
    receiver->close();
    sender.reset();
    receiver.reset();
    channel.reset();
    runtime.reset();
  }

  void transfer(std::size_t bytes, std::size_t message_size) {
    std::vector<std::uint8_t> message(message_size, 0x5a);
    std::uint64_t target;
    {
      std::lock_guard lock(m);
      target = received + bytes;
    }
    for (std::size_t sent = 0; sent < bytes; sent += message_size) {
      if (channel->buffered_amount() > kHighWater) {
        std::unique_lock lock(m);
        cv.wait(lock, [this] { return channel->buffered_amount() <= kHighWater / 2; });
      }
      (void)channel->send(message);
    }
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return received >= target; });
  }
};

// Messages of state.range(0) bytes: 32 KiB for bulk, 256 bytes for what the per-message costs come to.
void BM_OrderedChannelBulk(benchmark::State& state) {
  Pair pair;
  const auto message_size = std::size_t(state.range(0));
  for (auto _ : state) pair.transfer(kBatch, message_size);
  state.SetBytesProcessed(std::int64_t(state.iterations() * kBatch));
  state.counters["Mbit/s"] =
      benchmark::Counter(double(state.iterations() * kBatch) * 8 / 1e6, benchmark::Counter::kIsRate);
  state.counters["messages/s"] =
      benchmark::Counter(double(state.iterations() * (kBatch / message_size)), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OrderedChannelBulk)->ArgName("message")->Arg(32 * 1024)->Arg(256)->Unit(benchmark::kMillisecond)
    ->UseRealTime()->MinTime(2.0);

// The host's video writer on one connection, the viewer's track reader and assembler on the other.
struct VideoPair {
  using Clock = std::chrono::steady_clock;
  // When the first and the last chunk of the frame went onto the path, and when it came out whole.
  struct Marks {
    std::mutex m;
    std::condition_variable cv;
    bool ready = false;
    std::optional<Clock::time_point> first_chunk, last_chunk, assembled;
  };

  std::unique_ptr<zv::runtime::Runtime> runtime = std::move(*zv::runtime::Runtime::create(3, "zv-rtc-bench"));
  std::shared_ptr<PeerConnection> host, viewer;
  std::shared_ptr<LocalTrack> video = LocalTrack::create({"video/HEVC", 90000, 0, {}, {}}, "zv-video", "zv");
  std::shared_ptr<zv::rtc_session::HostSendPath> path;
  std::shared_ptr<Marks> marks = std::make_shared<Marks>();

  VideoPair() {
    Api api(zv::rtc::testing::external_transport_settings(), zv::rtc::testing::session_media_engine(),
            zv::rtc::testing::session_interceptors(), runtime->executor());
    host = *api.create_peer_connection({});
    viewer = *api.create_peer_connection({});
    (void)*host->add_track(video);
    path = std::make_shared<zv::rtc_session::HostSendPath>(
        std::make_shared<zv::rtc_session::test::RecordingEvents>(), zv::runtime::system_clock(), 20000,
        std::make_shared<std::atomic<bool>>(false), std::make_shared<std::atomic<bool>>(true));
    // A LAN route: no pacing, so that what is measured is the path's own cost.
    path->configure_route(zv::rtc_session::RouteClass::Lan, false, {20000, 4000, 20000});
    viewer->on_track([rt = runtime.get(), marks = marks](std::shared_ptr<RemoteTrack> track) {
      if (track->kind() == MediaKind::Video) rt->spawn(read_video(marks, track), "bench viewer");
    });
    host->on_peer_connection_state_change([marks = marks](PeerConnectionState state) {
      std::lock_guard lock(marks->m);
      marks->ready = marks->ready || state == PeerConnectionState::Connected;
      marks->cv.notify_all();
    });
    (void)zv::rtc::testing::negotiate(*host, *viewer);
    auto [a, b] = make_memory_datagram_pair();
    // Sees every datagram the host sends and drops none.
    host->set_transport(drop_outgoing(a, [marks = marks](std::span<const std::uint8_t> d) {
      const bool video_rtp = d.size() >= 12 && (d[1] & 0x7F) == 126;
      if (!video_rtp) return false;
      const auto now = Clock::now();
      std::lock_guard lock(marks->m);
      if (!marks->first_chunk) marks->first_chunk = now;
      if (d[1] & 0x80) marks->last_chunk = now;
      return false;
    }));
    viewer->set_transport(b);
    runtime->spawn(zv::rtc_session::HostSendPath::run_video_writer(path, video), "bench writer");
    std::unique_lock lock(marks->m);
    marks->cv.wait(lock, [this] { return marks->ready; });
  }
  ~VideoPair() {
    host->close();
    viewer->close();
    runtime.reset();  // ends the writer and the reader
  }

  static boost::asio::awaitable<void> read_video(std::shared_ptr<Marks> marks, std::shared_ptr<RemoteTrack> track) {
    zv::assembler::ZeroDelayAssembler assembler;
    for (;;) {
      auto packet = co_await track->read_rtp();
      if (!packet) co_return;
      auto out = assembler.push_rtp_payload(packet->payload);
      if (!std::holds_alternative<zv::assembler::Frames>(out)) continue;
      const auto now = Clock::now();
      std::lock_guard lock(marks->m);
      marks->assembled = now;
      marks->cv.notify_all();
    }
  }

  struct Times {
    double wake_us, chunks_us, viewer_us;
  };
  std::optional<Times> send(std::size_t size, std::uint64_t pts_us, bool keyframe) {
    {
      std::lock_guard lock(marks->m);
      marks->first_chunk.reset();
      marks->last_chunk.reset();
      marks->assembled.reset();
    }
    const auto queued = Clock::now();
    path->enqueue_video_frame({std::vector<std::uint8_t>(size, std::uint8_t(pts_us)), pts_us, 1920, 1080, keyframe,
                               false, 1});
    std::unique_lock lock(marks->m);
    if (!marks->cv.wait_for(lock, std::chrono::seconds(5), [this] { return marks->assembled.has_value(); })) {
      return std::nullopt;
    }
    if (!marks->first_chunk || !marks->last_chunk) return std::nullopt;
    using us = std::chrono::duration<double, std::micro>;
    return Times{us(*marks->first_chunk - queued).count(), us(*marks->last_chunk - *marks->first_chunk).count(),
                 us(*marks->assembled - *marks->last_chunk).count()};
  }
};

// Frames of state.range(0) bytes, keyframes all (each is whole by itself), one at a time at 60 a second.
void BM_VideoFrameAddedLatency(benchmark::State& state) {
  const auto size = std::size_t(state.range(0));
  VideoPair pair;
  std::vector<double> wake, chunks, host, viewer;
  std::uint64_t pts = 1'000'000;
  for (auto _ : state) {
    for (int i = 0; i < 300; ++i) {
      pts += 16'667;
      const auto t = pair.send(size, pts, true);
      if (!t) {
        state.SkipWithError("a frame never arrived");
        return;
      }
      wake.push_back(t->wake_us);
      chunks.push_back(t->chunks_us);
      host.push_back(t->wake_us + t->chunks_us);
      viewer.push_back(t->viewer_us);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  for (auto* v : {&wake, &chunks, &host, &viewer}) std::sort(v->begin(), v->end());
  using zv::bench::percentile;
  state.counters["chunks"] = double((size + zv::messages::kVideoChunkBytes - 1) / zv::messages::kVideoChunkBytes);
  state.counters["host_wake_p50_us"] = percentile(wake, 0.50);
  state.counters["host_chunks_p50_us"] = percentile(chunks, 0.50);
  state.counters["host_p50_us"] = percentile(host, 0.50);
  state.counters["host_p99_us"] = percentile(host, 0.99);
  state.counters["viewer_p50_us"] = percentile(viewer, 0.50);
  state.counters["viewer_p99_us"] = percentile(viewer, 0.99);
  state.counters["aim_p99_us"] = 1000;
}
BENCHMARK(BM_VideoFrameAddedLatency)->ArgName("bytes")->Arg(150'000)->Arg(1'000)->Iterations(1)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// The references for where a keyframe's time goes: its bytes copied once, and its chunks protected and verified
// by SRTP alone (AES-GCM, as the session's connections negotiate it), the least the two ends must spend on it.
void BM_KeyframeCopyReference(benchmark::State& state) {
  std::vector<std::uint8_t> from(150'000, 1), to(150'000);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}
void BM_KeyframeSrtpReference(benchmark::State& state) {
  const std::size_t chunks = (150'000 + zv::messages::kVideoChunkBytes - 1) / zv::messages::kVideoChunkBytes;
  const std::size_t plain = zv::rtc::rtp::kFixedHeaderSize + zv::messages::VideoChunkHeader::kSize +
                            zv::messages::kVideoChunkBytes;
  const std::vector<std::uint8_t> key(28, 7);
  auto out = *SrtpSession::create(SrtpProfile::AeadAes128Gcm, key, SrtpSession::Direction::Outbound);
  auto in = *SrtpSession::create(SrtpProfile::AeadAes128Gcm, key, SrtpSession::Direction::Inbound, 4096);
  std::vector<std::uint8_t> packet(plain + kSrtpMaxTrailer);
  std::uint16_t seq = 0;
  double protect_us = 0, unprotect_us = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < chunks; ++i, ++seq) {
      std::fill(packet.begin(), packet.end(), 0);
      packet[0] = 0x80;
      packet[1] = 126;
      packet[2] = std::uint8_t(seq >> 8);
      packet[3] = std::uint8_t(seq);
      const auto t0 = std::chrono::steady_clock::now();
      const std::size_t length = *out->protect_rtp(packet, plain);
      const auto t1 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(in->unprotect_rtp(std::span(packet).first(length)));
      const auto t2 = std::chrono::steady_clock::now();
      protect_us += std::chrono::duration<double, std::micro>(t1 - t0).count();
      unprotect_us += std::chrono::duration<double, std::micro>(t2 - t1).count();
    }
  }
  state.counters["chunks"] = double(chunks);
  state.counters["protect_per_keyframe_us"] = protect_us / double(state.iterations());
  state.counters["unprotect_per_keyframe_us"] = unprotect_us / double(state.iterations());
}
BENCHMARK(BM_KeyframeSrtpReference)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyframeCopyReference)->Unit(benchmark::kMicrosecond);

}  // namespace

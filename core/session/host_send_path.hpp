#pragma once
// The host's media send path: the bounded video and audio queues with their drop rules, the writers that turn
// queued frames and sound into RTP packets on the two local tracks (video cut into chunks under a chunk header and
// paced by route; sound cut into pieces that fit a datagram), the writer's send-time feedback, the readers of the
// RTCP and the transport-wide feedback that come back, and the session's congestion controller with the target
// rate it publishes. The controller
// keeps the route's whole budget; the sound takes its measured part of it and the encoder is given the rest.
//
// Enqueueing is safe from any thread and never waits for the network. The writers and readers are tasks that hold
// the path, not the session.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/rtc/track.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/notify.hpp"
#include "core/session/audio_rate.hpp"
#include "core/session/congestion.hpp"
#include "core/session/event_sink.hpp"
#include "core/session/path_feedback.hpp"
#include "core/session/route.hpp"

namespace zv::rtc_session {

inline constexpr std::size_t kMaxQueuedFramesDirect = 16;
inline constexpr std::size_t kMaxQueuedFramesRelayed = 8;
inline constexpr std::size_t kMaxQueuedAudio = 32;
// The overflow reaction (a lower target and a keyframe request) runs at most this often.
inline constexpr std::chrono::milliseconds kOverflowReactionGap{1500};
// No audio RTP packet is larger than this, so that sound never needs IP fragmentation.
inline constexpr std::size_t kMaxAudioRtpPacket = 1200;

// How the video writer spaces the chunks of one frame: a sleep before every `every`-th chunk.
struct Pacing {
  std::chrono::milliseconds sleep{0};
  std::uint16_t every = 0;
  friend bool operator==(const Pacing&, const Pacing&) = default;
};
// None on a LAN, for short frames (under 11 chunks direct, 13 relayed), or without chunks.
std::optional<Pacing> video_pacing(RouteClass route, std::size_t chunk_count, std::uint32_t target_kbps);

// RTP timestamps of a presentation time: a 90 kHz clock for video, a 48 kHz clock for sound (truncated to 32 bits).
std::uint32_t video_rtp_timestamp(std::uint64_t pts_us);
std::uint32_t audio_rtp_timestamp(std::uint64_t pts_us);

struct QueuedVideoFrame {
  VideoFrame frame;
  std::uint32_t seq = 0;
};

struct QueuedAudioPacket {
  std::vector<std::uint8_t> pcm;
  std::uint64_t pts_us = 0;
  std::uint32_t sample_rate = 0;
  std::uint8_t channels = 0;
};

// One piece of a PCM buffer, as one audio RTP payload carries it.
struct AudioPiece {
  std::span<const std::uint8_t> pcm;
  std::uint64_t pts_us = 0;
};
// Cuts the buffer into pieces of whole sample frames, each small enough for one audio RTP packet, with the
// presentation time of its first sample. An empty buffer is one empty piece.
std::vector<AudioPiece> split_audio(const QueuedAudioPacket& packet);

class HostSendPath {
 public:
  // The controller starts at initial_kbps; the session's end and connect flags gate what is queued.
  HostSendPath(std::shared_ptr<EventSink> events, std::shared_ptr<runtime::Clock> clock, std::uint32_t initial_kbps,
               std::shared_ptr<std::atomic<bool>> session_ended, std::shared_ptr<std::atomic<bool>> connected_once);

  // Queues a frame for the video writer; dropped before the first connect, after the end, while the client is in
  // the background, or when empty. A keyframe empties the queue first; another frame is dropped while the queue
  // is full, which at most every 1500 ms lowers the target and asks the application for a keyframe.
  void enqueue_video_frame(VideoFrame frame);
  // Queues sound for the audio writer (same gate as video); a full queue loses its oldest packet.
  void enqueue_audio_packet(QueuedAudioPacket packet);

  // The client went to the background (its frames waiting are dropped) or came back.
  void set_backgrounded(bool backgrounded);
  bool backgrounded() const { return backgrounded_.load(); }

  // A new route: its class, relay flag and limits; publishes nothing.
  void configure_route(RouteClass route, bool relayed, const RouteProfile& profile);
  // The pair changed within the same kind of road: the class paces the video, the limits stay.
  void configure_class(RouteClass route) { route_.store(route); }
  bool relayed() const { return relayed_.load(); }
  RouteClass route() const { return route_.load(); }
  // The encoder's rate: the route's budget less what the sound takes.
  std::uint32_t target_kbps() const { return target_kbps_.load(); }
  std::uint32_t audio_kbps() const;
  std::size_t queued_frames() const;

  // Runs one rule of the controller under its lock; a changed budget changes the encoder's rate, which is stored
  // and reported (with the relay flag) before the lock is released.
  RateChange adjust(const std::function<RateChange(WanCongestionController&, std::uint64_t now_ms)>& rule);
  // A receiver report. The client measures the video it received; the sound sent beside it is added, so that
  // the controller weighs the whole of what the route carried against its budget.
  void on_receiver_report(std::uint32_t rtt_us, std::uint16_t keyframe_requests, std::uint32_t recv_kbps);
  // Transport-wide feedback on the video's packets, read as one more receiver report: the round trip the pings
  // set as the baseline plus the queueing delay the feedback shows, heavy loss as one loss event, and the rate
  // that arrived with the sound beside it. Before the first ping the controller has no baseline: the delay is not
  // given, the rest is.
  void on_transport_feedback(const rtc::TransportFeedback& batch);
  // What the sound measured now takes of the budget; the encoder's rate follows.
  void count_audio(std::uint32_t kbps);
  // The user's bit-rate ceiling; reported like a rule's change.
  void set_user_ceiling(std::uint32_t kbps);
  // A client keyframe request: the controller hears of it, then the application is asked for a keyframe.
  void on_keyframe_request();

  static boost::asio::awaitable<void> run_video_writer(std::shared_ptr<HostSendPath> path,
                                                       std::shared_ptr<rtc::LocalTrack> track);
  static boost::asio::awaitable<void> run_audio_writer(std::shared_ptr<HostSendPath> path,
                                                       std::shared_ptr<rtc::LocalTrack> track);
  // Picture loss indications on the video sender count as keyframe requests; the rest of the RTCP is read and
  // dropped. Both end when the sender's reads fail.
  static boost::asio::awaitable<void> run_video_rtcp(std::shared_ptr<HostSendPath> path,
                                                     std::shared_ptr<rtc::RtpSender> sender);
  static boost::asio::awaitable<void> drain_rtcp(std::shared_ptr<rtc::RtpSender> sender);
  // The video sender's transport-wide feedback goes to the controller; the sound's is read and dropped (its few
  // packets add nothing the video's do not show). Both end when the sender's reads fail.
  static boost::asio::awaitable<void> run_video_feedback(std::shared_ptr<HostSendPath> path,
                                                         std::shared_ptr<rtc::RtpSender> sender);
  static boost::asio::awaitable<void> drain_feedback(std::shared_ptr<rtc::RtpSender> sender);

 private:
  bool taking_media() const;
  std::optional<QueuedVideoFrame> take_video(std::size_t& behind);
  std::optional<QueuedAudioPacket> take_audio();
  void react_to_overflow();
  void publish_locked(const RateChange& change);
  // Stores and reports the encoder's rate for the controller's budget when it moved.
  void publish_share_locked();
  std::uint64_t now_ms() const;

  const std::shared_ptr<EventSink> events_;
  const std::shared_ptr<runtime::Clock> clock_;
  const std::shared_ptr<std::atomic<bool>> session_ended_;
  const std::shared_ptr<std::atomic<bool>> connected_once_;
  std::atomic<bool> backgrounded_{false};
  std::atomic<bool> relayed_{false};
  std::atomic<RouteClass> route_{RouteClass::Direct};
  std::atomic<std::uint32_t> target_kbps_;
  std::atomic<std::uint32_t> frame_seq_{0};
  std::atomic<std::uint64_t> last_overflow_ms_{0};

  mutable std::mutex congestion_mutex_;
  WanCongestionController congestion_;
  std::uint32_t audio_kbps_ = 0;  // under congestion_mutex_
  PathFeedback path_feedback_;     // under congestion_mutex_

  mutable std::mutex video_mutex_;
  std::deque<QueuedVideoFrame> video_queue_;
  runtime::Notify video_wakeup_;
  std::mutex audio_mutex_;
  std::deque<QueuedAudioPacket> audio_queue_;
  runtime::Notify audio_wakeup_;
};

}  // namespace zv::rtc_session

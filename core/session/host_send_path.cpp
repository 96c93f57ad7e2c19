#include "core/session/host_send_path.hpp"

#include <algorithm>
#include <iterator>
#include <limits>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "core/messages/input_packets.hpp"
#include "core/messages/media_headers.hpp"
#include "core/rtc/rtp.hpp"
#include "core/session/session_clock.hpp"

namespace zv::rtc_session {
namespace {

using namespace std::chrono_literals;

// A send that takes this long (pacing aside) lowers the target; one this quick may raise it on a relay.
constexpr std::uint64_t kSlowSendMs = 120;
constexpr std::uint64_t kQuickSendMs = 25;

void keyframe_request(EventSink& events) {
  events.on_host_reliable_input({messages::ReliableInputPacket::RequestKeyframe{}});
}

// One RTP packet written in place, into a buffer the writer keeps: the fixed header (payload type and SSRC are the
// track binding's), the media header, the body. No payload is built apart and copied again: a keyframe is a
// hundred and more of these.
template <class MediaHeader>
void build_rtp(std::vector<std::uint8_t>& out, bool marker, std::uint16_t sequence_number, std::uint32_t timestamp,
               const MediaHeader& header, std::span<const std::uint8_t> body) {
  out.clear();
  out.reserve(rtc::rtp::kFixedHeaderSize + MediaHeader::kSize + body.size());
  const std::uint8_t fixed[rtc::rtp::kFixedHeaderSize] = {
      0x80, std::uint8_t(marker ? 0x80 : 0), std::uint8_t(sequence_number >> 8), std::uint8_t(sequence_number),
      std::uint8_t(timestamp >> 24), std::uint8_t(timestamp >> 16), std::uint8_t(timestamp >> 8),
      std::uint8_t(timestamp), 0, 0, 0, 0};
  out.insert(out.end(), std::begin(fixed), std::end(fixed));
  header.write_into(out);
  out.insert(out.end(), body.begin(), body.end());
}

}  // namespace

std::optional<Pacing> video_pacing(RouteClass route, std::size_t chunk_count, std::uint32_t target_kbps) {
  switch (route) {
    case RouteClass::Lan: return std::nullopt;
    case RouteClass::Relay:
      if (chunk_count < 13) return std::nullopt;
      return Pacing{2ms, 8};
    case RouteClass::Direct: break;
  }
  if (chunk_count < 11) return std::nullopt;
  return Pacing{1ms, static_cast<std::uint16_t>(target_kbps <= 5000 ? 5 : 8)};
}

std::uint32_t video_rtp_timestamp(std::uint64_t pts_us) { return static_cast<std::uint32_t>(pts_us * 90 / 1000); }
std::uint32_t audio_rtp_timestamp(std::uint64_t pts_us) { return static_cast<std::uint32_t>(pts_us * 48 / 1000); }

std::vector<AudioPiece> split_audio(const QueuedAudioPacket& packet) {
  constexpr std::size_t kPcmRoom =
      kMaxAudioRtpPacket - rtc::rtp::kFixedHeaderSize - messages::AudioPacketHeader::kSize;
  const std::size_t frame_bytes = 2 * std::max<std::size_t>(packet.channels, 1);
  const std::size_t piece_bytes = std::max(kPcmRoom / frame_bytes, std::size_t{1}) * frame_bytes;
  const std::span<const std::uint8_t> pcm(packet.pcm);
  std::vector<AudioPiece> pieces;
  std::size_t offset = 0;
  do {
    const std::size_t length = std::min(piece_bytes, pcm.size() - offset);
    const std::uint64_t frames_before = offset / frame_bytes;
    const std::uint64_t shift = packet.sample_rate == 0 ? 0 : frames_before * 1'000'000 / packet.sample_rate;
    pieces.push_back({pcm.subspan(offset, length), packet.pts_us + shift});
    offset += length;
  } while (offset < pcm.size());
  return pieces;
}

HostSendPath::HostSendPath(std::shared_ptr<EventSink> events, std::shared_ptr<runtime::Clock> clock,
                           std::uint32_t initial_kbps, std::shared_ptr<std::atomic<bool>> session_ended,
                           std::shared_ptr<std::atomic<bool>> connected_once)
    : events_(std::move(events)),
      clock_(std::move(clock)),
      session_ended_(std::move(session_ended)),
      connected_once_(std::move(connected_once)),
      target_kbps_(initial_kbps),
      congestion_(initial_kbps) {}

std::uint64_t HostSendPath::now_ms() const { return now_millis(*clock_); }

bool HostSendPath::taking_media() const {
  return connected_once_->load(std::memory_order_acquire) && !session_ended_->load(std::memory_order_acquire) &&
         !backgrounded_.load();
}

void HostSendPath::enqueue_video_frame(VideoFrame frame) {
  if (frame.data.empty() || !taking_media()) return;
  const std::size_t limit = relayed_.load() ? kMaxQueuedFramesRelayed : kMaxQueuedFramesDirect;
  // Every frame that passes the gate takes a number, also one dropped below: the client sees the gap.
  const std::uint32_t seq = frame_seq_.fetch_add(1);
  bool queued = true;
  {
    std::lock_guard lock(video_mutex_);
    if (frame.keyframe) video_queue_.clear();
    queued = frame.keyframe || video_queue_.size() < limit;
    if (queued) video_queue_.push_back({std::move(frame), seq});
  }
  if (!queued) return react_to_overflow();
  video_wakeup_.notify_one();
}

void HostSendPath::react_to_overflow() {
  const std::uint64_t now = now_ms();
  if (saturating_elapsed(now, last_overflow_ms_.load()) < static_cast<std::uint64_t>(kOverflowReactionGap.count())) {
    return;
  }
  last_overflow_ms_.store(now);
  (void)adjust([](WanCongestionController& c, std::uint64_t at) { return c.on_queue_overflow(at); });
  keyframe_request(*events_);
}

void HostSendPath::enqueue_audio_packet(QueuedAudioPacket packet) {
  if (!taking_media()) return;
  {
    std::lock_guard lock(audio_mutex_);
    while (audio_queue_.size() >= kMaxQueuedAudio) audio_queue_.pop_front();
    audio_queue_.push_back(std::move(packet));
  }
  audio_wakeup_.notify_one();
}

void HostSendPath::set_backgrounded(bool backgrounded) {
  backgrounded_.store(backgrounded);
  if (!backgrounded) return;
  std::lock_guard lock(video_mutex_);
  video_queue_.clear();
}

void HostSendPath::configure_route(RouteClass route, bool relayed, const RouteProfile& profile) {
  relayed_.store(relayed);
  route_.store(route);
  std::lock_guard lock(congestion_mutex_);
  congestion_.configure_route(route, profile.start_kbps, profile.floor_kbps, profile.max_kbps, now_ms());
  target_kbps_.store(video_share(congestion_.current_kbps(), audio_kbps_, congestion_.floor_kbps()));
}

std::size_t HostSendPath::queued_frames() const {
  std::lock_guard lock(video_mutex_);
  return video_queue_.size();
}

RateChange HostSendPath::adjust(const std::function<RateChange(WanCongestionController&, std::uint64_t)>& rule) {
  std::lock_guard lock(congestion_mutex_);
  const RateChange change = rule(congestion_, now_ms());
  publish_locked(change);
  return change;
}

void HostSendPath::on_receiver_report(std::uint32_t rtt_us, std::uint16_t keyframe_requests,
                                      std::uint32_t recv_kbps) {
  std::lock_guard lock(congestion_mutex_);
  const std::uint32_t carried = recv_kbps + std::min(audio_kbps_, std::numeric_limits<std::uint32_t>::max() - recv_kbps);
  publish_locked(congestion_.on_network_feedback(rtt_us, keyframe_requests, carried, now_ms()));
}

void HostSendPath::on_transport_feedback(const rtc::TransportFeedback& batch) {
  std::lock_guard lock(congestion_mutex_);
  const auto sample = path_feedback_.read(batch);
  if (!sample) return;
  std::uint32_t rtt_us = 0;  // not a valid sample: the estimates stay
  if (const auto base = congestion_.base_rtt_ms()) {
    const double us = *base * 1000.0 + double(sample->queue_delay_us);
    rtt_us = std::uint32_t(std::min(us, double(std::numeric_limits<std::uint32_t>::max())));
  }
  const std::uint32_t video = sample->recv_kbps.value_or(0);
  const std::uint32_t carried = video + std::min(audio_kbps_, std::numeric_limits<std::uint32_t>::max() - video);
  publish_locked(congestion_.on_network_feedback(rtt_us, sample->heavy_loss ? 1 : 0, carried, now_ms()));
}

void HostSendPath::count_audio(std::uint32_t kbps) {
  std::lock_guard lock(congestion_mutex_);
  audio_kbps_ = kbps;
  publish_share_locked();
}

std::uint32_t HostSendPath::audio_kbps() const {
  std::lock_guard lock(congestion_mutex_);
  return audio_kbps_;
}

void HostSendPath::set_user_ceiling(std::uint32_t kbps) {
  std::lock_guard lock(congestion_mutex_);
  if (congestion_.set_user_ceiling(kbps)) publish_share_locked();
}

void HostSendPath::on_keyframe_request() {
  (void)adjust([](WanCongestionController& c, std::uint64_t now) { return c.on_pli_received(now); });
  keyframe_request(*events_);
}

void HostSendPath::publish_locked(const RateChange& change) {
  if (change.changed) publish_share_locked();
}

void HostSendPath::publish_share_locked() {
  const std::uint32_t kbps = video_share(congestion_.current_kbps(), audio_kbps_, congestion_.floor_kbps());
  if (kbps == target_kbps_.exchange(kbps)) return;
  events_->on_host_bitrate_changed(kbps, relayed_.load());
}

std::optional<QueuedVideoFrame> HostSendPath::take_video(std::size_t& behind) {
  std::lock_guard lock(video_mutex_);
  if (video_queue_.empty()) return std::nullopt;
  auto frame = std::move(video_queue_.front());
  video_queue_.pop_front();
  behind = video_queue_.size();
  return frame;
}

std::optional<QueuedAudioPacket> HostSendPath::take_audio() {
  std::lock_guard lock(audio_mutex_);
  if (audio_queue_.empty()) return std::nullopt;
  auto packet = std::move(audio_queue_.front());
  audio_queue_.pop_front();
  return packet;
}

boost::asio::awaitable<void> HostSendPath::run_video_writer(std::shared_ptr<HostSendPath> path,
                                                            std::shared_ptr<rtc::LocalTrack> track) {
  const auto& clock = path->clock_;
  std::uint16_t rtp_seq = 1;
  std::vector<std::uint8_t> packet;
  for (;;) {
    std::size_t behind = 0;
    auto taken = path->take_video(behind);
    if (!taken) {
      if (path->session_ended_->load(std::memory_order_acquire)) co_return;
      co_await path->video_wakeup_.wait();
      continue;
    }
    const VideoFrame& frame = taken->frame;
    const auto start = clock->monotonic();
    const std::size_t chunk_count = (frame.data.size() + messages::kVideoChunkBytes - 1) / messages::kVideoChunkBytes;
    if (chunk_count > 0xFFFF) continue;  // no chunk count can say it; the client asks for a keyframe
    const auto pacing = video_pacing(path->route_.load(), chunk_count, path->target_kbps_.load());
    const std::uint32_t timestamp = video_rtp_timestamp(frame.pts_us);
    messages::VideoChunkHeader header{taken->seq, 0, static_cast<std::uint16_t>(chunk_count), frame.pts_us,
                                      frame.width, frame.height, frame.frame_kind, frame.keyframe, frame.full_chroma};
    bool sent_whole = true;
    for (std::size_t i = 0; i < chunk_count && sent_whole; ++i) {
      if (pacing && i > 0 && i % pacing->every == 0) {
        co_await clock->sleep_for(pacing->sleep);
        if (path->session_ended_->load(std::memory_order_acquire)) {
          sent_whole = false;
          break;
        }
        // A keyframe waits: the rest of this frame is worth nothing next to it.
        bool keyframe_waits = false;
        {
          std::lock_guard lock(path->video_mutex_);
          keyframe_waits = !path->video_queue_.empty() && path->video_queue_.front().frame.keyframe;
        }
        if (!frame.keyframe && keyframe_waits) {
          sent_whole = false;
          break;
        }
      }
      const std::size_t offset = i * messages::kVideoChunkBytes;
      const std::size_t length = std::min(messages::kVideoChunkBytes, frame.data.size() - offset);
      header.chunk_index = static_cast<std::uint16_t>(i);
      build_rtp(packet, i + 1 == chunk_count, rtp_seq++, timestamp, header,
                std::span<const std::uint8_t>(frame.data).subspan(offset, length));
      sent_whole = track->write_rtp(packet).has_value();
    }
    if (!sent_whole) continue;

    const std::uint64_t paced_ms =
        pacing ? static_cast<std::uint64_t>(pacing->sleep.count()) * ((chunk_count - 1) / pacing->every) : 0;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock->monotonic() - start).count();
    const std::uint64_t send_ms = saturating_elapsed(static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed, 0)),
                                                     paced_ms);
    if (send_ms >= kSlowSendMs) {
      (void)path->adjust([](WanCongestionController& c, std::uint64_t now) { return c.on_slow_send(now); });
    } else if (path->relayed_.load() && send_ms <= kQuickSendMs && behind == 0) {
      (void)path->adjust([](WanCongestionController& c, std::uint64_t now) { return c.on_quick_relay_send(now); });
    }
  }
}

boost::asio::awaitable<void> HostSendPath::run_audio_writer(std::shared_ptr<HostSendPath> path,
                                                            std::shared_ptr<rtc::LocalTrack> track) {
  using namespace boost::asio::experimental::awaitable_operators;
  std::uint16_t rtp_seq = 1;
  std::uint32_t counter = 0;
  std::vector<std::uint8_t> packet;
  AudioRateMeter meter;
  for (;;) {
    auto taken = path->take_audio();
    if (!taken) {
      if (path->session_ended_->load(std::memory_order_acquire)) co_return;
      if (meter.kbps() == 0) {
        co_await path->audio_wakeup_.wait();
        continue;
      }
      // While the sound is counted, a silence long enough gives its part of the budget back to the video.
      const auto woken = co_await (path->audio_wakeup_.wait() ||
                                   path->clock_->sleep_for(std::chrono::milliseconds(AudioRateMeter::kIdleMs)));
      if (woken.index() == 1 && meter.on_idle()) path->count_audio(0);
      continue;
    }
    const std::uint16_t rate = messages::AudioPacketHeader::rate_field(taken->sample_rate);
    for (const AudioPiece& piece : split_audio(*taken)) {
      build_rtp(packet, true, rtp_seq++, audio_rtp_timestamp(piece.pts_us),
                messages::AudioPacketHeader{counter++, piece.pts_us, rate, taken->channels}, piece.pcm);
      (void)track->write_rtp(packet);  // a lost piece costs that piece only
      if (auto kbps = meter.on_sent(packet.size(), path->now_ms())) path->count_audio(*kbps);
    }
  }
}

boost::asio::awaitable<void> HostSendPath::run_video_rtcp(std::shared_ptr<HostSendPath> path,
                                                          std::shared_ptr<rtc::RtpSender> sender) {
  for (;;) {
    auto batch = co_await sender->read_rtcp();
    if (!batch) co_return;
    for (const auto& packet : *batch) {
      if (std::holds_alternative<rtc::rtcp::PictureLossIndication>(packet)) path->on_keyframe_request();
    }
  }
}

boost::asio::awaitable<void> HostSendPath::drain_rtcp(std::shared_ptr<rtc::RtpSender> sender) {
  for (;;) {
    auto batch = co_await sender->read_rtcp();
    if (!batch) co_return;
  }
}

boost::asio::awaitable<void> HostSendPath::run_video_feedback(std::shared_ptr<HostSendPath> path,
                                                              std::shared_ptr<rtc::RtpSender> sender) {
  for (;;) {
    auto batch = co_await sender->read_feedback();
    if (!batch) co_return;
    path->on_transport_feedback(*batch);
  }
}

boost::asio::awaitable<void> HostSendPath::drain_feedback(std::shared_ptr<rtc::RtpSender> sender) {
  for (;;) {
    auto batch = co_await sender->read_feedback();
    if (!batch) co_return;
  }
}

}  // namespace zv::rtc_session

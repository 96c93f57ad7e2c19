// The client session's track readers: video payloads through the frame assembler to the application, with the
// keyframe requests the assembler asks for; sound straight to the application.
#include "core/session/client_media_reception.hpp"

#include <algorithm>

#include "core/messages/media_headers.hpp"
#include "core/session/client_peer_session.hpp"
#include "core/session/session_clock.hpp"

namespace zv::rtc_session {

ReceptionLimits reception_limits(std::uint64_t rtt_us, bool relayed) {
  const std::uint64_t rtt_ms = rtt_us / 1000;
  if (relayed) {
    const std::uint64_t r = std::max<std::uint64_t>(rtt_ms, 200);
    const std::uint64_t y = r + r / 2;
    return {std::min<std::uint64_t>(r, 400) + 80, std::clamp<std::uint64_t>(y, 320, 1400),
            std::clamp<std::uint64_t>(2 * r, 700, 2200), std::clamp<std::uint64_t>(y, 600, 1800)};
  }
  const std::uint64_t r = rtt_us == 0 ? 40 : std::clamp<std::uint64_t>(rtt_ms, 15, 250);
  return {std::clamp<std::uint64_t>(r, 30, 115) + 45, std::clamp<std::uint64_t>(2 * r, 70, 370) + 80,
          std::max<std::uint64_t>(2 * r, 100) + 160, std::max<std::uint64_t>(r, 40) + 140};
}

struct ClientPeerSession::VideoReception {
  explicit VideoReception(std::uint64_t now_ms) : assembler(now_ms) {}

  std::mutex mutex;
  assembler::ZeroDelayAssembler assembler;
  std::uint64_t last_request_ms = 0;
  std::atomic<bool> track_ended{false};
};

void ClientPeerSession::on_remote_track(std::shared_ptr<rtc::RemoteTrack> track) {
  const std::weak_ptr<ClientPeerSession> weak = weak_from_this();
  auto& tasks = *cells_.tasks();
  if (track->kind() == rtc::MediaKind::Video) {
    auto reception = std::make_shared<VideoReception>(cells_.now_ms());
    tasks.spawn(receive_video_frames(weak, track, reception), "client video");
    tasks.spawn(watch_video_staleness(weak, reception, config_.clock), "client video staleness");
  } else if (track->kind() == rtc::MediaKind::Audio) {
    tasks.spawn(read_remote_track(weak, track), "client audio");
  }
}

boost::asio::awaitable<void> ClientPeerSession::receive_video_frames(std::weak_ptr<ClientPeerSession> weak,
                                                                     std::shared_ptr<rtc::RemoteTrack> track,
                                                                     std::shared_ptr<VideoReception> reception) {
  for (;;) {
    auto packet = co_await track->read_rtp();
    if (!packet) break;
    auto self = weak.lock();
    if (!self) break;
    self->on_video_payload(*reception, packet->payload);
  }
  reception->track_ended.store(true);
}

boost::asio::awaitable<void> ClientPeerSession::watch_video_staleness(std::weak_ptr<ClientPeerSession> weak,
                                                                      std::shared_ptr<VideoReception> reception,
                                                                      std::shared_ptr<runtime::Clock> clock) {
  runtime::Interval tick(std::move(clock), kVideoStaleTick);
  co_await tick.tick();  // the first tick is the start
  for (;;) {
    co_await tick.tick();
    auto self = weak.lock();
    if (!self || self->ended() || reception->track_ended.load()) co_return;
    self->on_video_tick(*reception);
  }
}

void ClientPeerSession::on_video_payload(VideoReception& reception, std::span<const std::uint8_t> payload) {
  analytics_->add_video_bytes(payload.size());
  const std::uint64_t now = cells_.now_ms();
  mark_activity();
  const ReceptionLimits limits = reception_limits(rtt_us_.load(), route_is_relay_.load());
  assembler::AssemblerOutput output;
  bool request = false;
  {
    std::lock_guard lock(reception.mutex);
    output = reception.assembler.push_rtp_payload_at(payload, now);
    if (std::holds_alternative<assembler::KeyframeNeeded>(output) &&
        saturating_elapsed(now, reception.last_request_ms) >= limits.min_request_interval_ms) {
      reception.last_request_ms = now;
      request = true;
    }
  }
  if (auto* frames = std::get_if<assembler::Frames>(&output)) {
    for (auto& frame : frames->frames) {
      config_.events->on_client_video_frame({std::move(frame.data), frame.pts_us, frame.width, frame.height,
                                             frame.keyframe, frame.full_chroma, frame.format});
    }
  }
  if (request) request_keyframe();
}

void ClientPeerSession::on_video_tick(VideoReception& reception) {
  const std::uint64_t now = cells_.now_ms();
  const ReceptionLimits limits = reception_limits(rtt_us_.load(), route_is_relay_.load());
  bool request = false;
  {
    std::lock_guard lock(reception.mutex);
    request = reception.assembler.poll_stale_timeout(now, limits.stall_ms, limits.partial_age_ms,
                                                     limits.keyframe_repeat_ms) &&
              saturating_elapsed(now, reception.last_request_ms) >= limits.min_request_interval_ms;
    if (request) reception.last_request_ms = now;
  }
  if (request) request_keyframe();
}

void ClientPeerSession::request_keyframe() {
  keyframe_requests_.fetch_add(1);
  send_ctrl({messages::ReliableInputPacket::RequestKeyframe{}});
  const std::uint32_t requests = keyframe_requests_.exchange(0);
  if (requests == 0) return;
  auto fast = channel(fast_dc_);
  if (!is_open(fast)) return;
  const messages::FastInputPacket report{messages::FastInputPacket::NetworkFeedback{
      static_cast<std::uint32_t>(std::min<std::uint64_t>(rtt_us_.load(), UINT32_MAX)),
      static_cast<std::uint16_t>(std::min<std::uint32_t>(requests, 0xFFFF)), 0}};
  (void)fast->send(report.encode());
}

boost::asio::awaitable<void> ClientPeerSession::read_remote_track(std::weak_ptr<ClientPeerSession> weak,
                                                                  std::shared_ptr<rtc::RemoteTrack> track) {
  for (;;) {
    auto packet = co_await track->read_rtp();
    if (!packet) co_return;
    auto self = weak.lock();
    if (!self) co_return;
    self->cells_.touch();
    auto audio = messages::AudioPacket::decode(packet->payload);
    if (!audio) continue;
    // The samples sit at an odd offset of the payload; the application reads them as 16-bit values, so they go
    // out from a buffer of their own.
    const std::vector<std::uint8_t> samples(audio->samples.begin(), audio->samples.end());
    self->config_.events->on_client_audio_frame(samples, audio->header.pts_us, audio->header.sample_rate_hz(),
                                                audio->header.channels);
  }
}

}  // namespace zv::rtc_session

#pragma once
// What the media sessions report to the application. The node's full event interface (CoreEventCallback) extends
// this one, so a session raises its events on the node's one shared callback.
//
// Implementations must be usable from several threads at once: each task raises its own events.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/messages/input_packets.hpp"

namespace zv::rtc_session {

// One encoded video frame (an HEVC access unit in Annex-B form): reassembled for the viewer, or pushed by the host
// application for its session.
struct VideoFrame {
  std::vector<std::uint8_t> data;
  std::uint64_t pts_us = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  bool keyframe = false;
  bool full_chroma = false;
  std::uint8_t frame_kind = 0;
};

// Telemetry of the host together with the client's latest round trip.
struct ClientTelemetry {
  std::uint64_t rtt_us = 0;  // the latest round trip in microseconds
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint16_t fps = 0;
  std::uint32_t kbps = 0;
  bool is_relay = false;
  bool privacy_enabled = false;
  bool has_screen_lock = false;
  bool screen_locked = false;
};

class EventSink {
 public:
  virtual ~EventSink() = default;

  virtual void on_signaling_state(bool connected, std::string_view text) = 0;
  virtual void on_host_session_started(std::string_view session_id, std::string_view caller_name, std::uint16_t fps,
                                       std::uint32_t kbps, bool is_relay) = 0;
  virtual void on_host_session_ended(std::string_view session_id, std::string_view reason) = 0;
  virtual void on_host_fast_input(const messages::FastInputPacket& packet) = 0;
  virtual void on_host_reliable_input(messages::ReliableInputPacket packet) = 0;
  virtual void on_host_bitrate_changed(std::uint32_t kbps, bool is_relay) = 0;
  virtual void on_client_session_connected(std::string_view session_id, std::string_view host_name,
                                           bool is_relay) = 0;
  virtual void on_client_session_ended(std::string_view session_id, std::string_view reason) = 0;
  virtual void on_client_video_frame(VideoFrame frame) = 0;
  virtual void on_client_audio_frame(std::span<const std::uint8_t> pcm, std::uint64_t pts_us,
                                     std::uint32_t sample_rate, std::uint8_t channels) = 0;
  virtual void on_client_cursor_lock(bool locked) = 0;
  virtual void on_client_telemetry(const ClientTelemetry& telemetry) = 0;
};

}  // namespace zv::rtc_session

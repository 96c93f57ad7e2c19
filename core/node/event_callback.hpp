#pragma once
// The core's event interface: everything the node, its signaling link, the media sessions and the peer-RPC code
// report to the application goes through one shared CoreEventCallback. Its one production implementation calls
// the application's C callback table (bridge_callback); tests implement it to record.
//
// Implementations must be usable from several threads at once: each task raises its own events.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/messages/input_packets.hpp"
#include "core/node/include/zvcore.h"

namespace zv::node {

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
  std::uint64_t rtt_ms = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint16_t fps = 0;
  std::uint32_t kbps = 0;
  bool is_relay = false;
  bool privacy_enabled = false;
  bool has_screen_lock = false;
  bool screen_locked = false;
};

class CoreEventCallback {
 public:
  virtual ~CoreEventCallback() = default;

  virtual void on_signaling_state(bool connected, std::string_view text) = 0;
  virtual void on_devices_updated(std::string_view devices_json) = 0;
  // Never negative.
  virtual void on_signaling_rtt(std::int32_t rtt_ms) = 0;
  virtual void on_ws_outbound_text(std::string_view text) = 0;
  virtual void on_peer_rpc_request(std::string_view sender_id, std::string_view sender_name,
                                   std::string_view request_id, std::string_view method,
                                   std::string_view payload_json) = 0;
  virtual void on_peer_rpc_result(std::string_view sender_id, std::string_view request_id, bool ok,
                                  std::string_view payload_json) = 0;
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

// The event interface over a copy of the application's table: each operation converts its arguments and calls
// its slot with the table's context; a null slot is skipped (owned arguments are still released).
std::shared_ptr<CoreEventCallback> bridge_callback(const CBridgeCallback& table);

}  // namespace zv::node

#include "core/node/event_callback.hpp"

#include <string>
#include <type_traits>
#include <variant>

#include "core/messages/key_codes.hpp"

namespace zv::node {
namespace {

// A text argument as the slots receive it: a NUL-terminated copy, or the empty text when the text holds a NUL
// (a C reader would see it cut short).
class CText {
 public:
  explicit CText(std::string_view text) {
    if (text.find('\0') == std::string_view::npos) copy_.assign(text);
  }
  const char* get() const { return copy_.c_str(); }

 private:
  std::string copy_;
};

std::uint8_t flag(bool value) { return value ? 1 : 0; }

class BridgeCallback final : public CoreEventCallback {
 public:
  explicit BridgeCallback(const CBridgeCallback& table) : t_(table) {}

  void on_signaling_state(bool connected, std::string_view text) override {
    if (t_.on_signaling_state) t_.on_signaling_state(t_.context, flag(connected), CText(text).get());
  }
  void on_devices_updated(std::string_view devices_json) override {
    if (t_.on_devices_updated) t_.on_devices_updated(t_.context, CText(devices_json).get());
  }
  void on_signaling_rtt(std::int32_t rtt_ms) override {
    if (t_.on_signaling_rtt) t_.on_signaling_rtt(t_.context, rtt_ms);
  }
  void on_ws_outbound_text(std::string_view text) override {
    if (t_.on_ws_outbound_text) t_.on_ws_outbound_text(t_.context, CText(text).get());
  }
  void on_peer_rpc_request(std::string_view sender_id, std::string_view sender_name, std::string_view request_id,
                           std::string_view method, std::string_view payload_json) override {
    if (!t_.on_peer_rpc_request) return;
    t_.on_peer_rpc_request(t_.context, CText(sender_id).get(), CText(sender_name).get(), CText(request_id).get(),
                           CText(method).get(), CText(payload_json).get());
  }
  void on_peer_rpc_result(std::string_view sender_id, std::string_view request_id, bool ok,
                          std::string_view payload_json) override {
    if (!t_.on_peer_rpc_result) return;
    t_.on_peer_rpc_result(t_.context, CText(sender_id).get(), CText(request_id).get(), flag(ok),
                          CText(payload_json).get());
  }
  void on_host_session_started(std::string_view session_id, std::string_view caller_name, std::uint16_t fps,
                               std::uint32_t kbps, bool is_relay) override {
    if (!t_.on_host_session_started) return;
    t_.on_host_session_started(t_.context, CText(session_id).get(), CText(caller_name).get(), fps, kbps,
                               flag(is_relay));
  }
  void on_host_session_ended(std::string_view session_id, std::string_view reason) override {
    if (t_.on_host_session_ended) t_.on_host_session_ended(t_.context, CText(session_id).get(), CText(reason).get());
  }
  void on_host_fast_input(const messages::FastInputPacket& packet) override {
    using P = messages::FastInputPacket;
    std::visit(
        [this](const auto& p) {
          using T = std::decay_t<decltype(p)>;
          if constexpr (std::is_same_v<T, P::MouseNorm>) {
            if (t_.on_host_mouse_norm) t_.on_host_mouse_norm(t_.context, p.x, p.y);
          } else if constexpr (std::is_same_v<T, P::MouseRel>) {
            if (t_.on_host_mouse_rel) t_.on_host_mouse_rel(t_.context, p.dx, p.dy);
          } else if constexpr (std::is_same_v<T, P::Scroll>) {
            if (t_.on_host_scroll) t_.on_host_scroll(t_.context, p.dx, p.dy, flag(p.precise));
          }
        },
        packet.value);
  }
  void on_host_reliable_input(messages::ReliableInputPacket packet) override {
    using P = messages::ReliableInputPacket;
    std::visit(
        [this](const auto& p) {
          using T = std::decay_t<decltype(p)>;
          if constexpr (std::is_same_v<T, P::MouseButton>) {
            if (t_.on_host_mouse_button) {
              t_.on_host_mouse_button(t_.context, p.button, flag(p.down), flag(p.has_position), p.x, p.y,
                                      p.click_count);
            }
          } else if constexpr (std::is_same_v<T, P::Key>) {
            if (t_.on_host_key) {
              const auto keycode = messages::hid::usb_hid_to_macos_keycode(p.usage);
              t_.on_host_key(t_.context, keycode.value_or(messages::hid::kUnmappedKeycode), p.usage, flag(p.down),
                             p.modifiers);
            }
          } else if constexpr (std::is_same_v<T, P::Text>) {
            if (t_.on_host_text) t_.on_host_text(t_.context, CText(p.text).get());
          } else if constexpr (std::is_same_v<T, P::RequestKeyframe>) {
            if (t_.on_host_request_keyframe) t_.on_host_request_keyframe(t_.context);
          } else if constexpr (std::is_same_v<T, P::PrivacyScreen>) {
            if (t_.on_host_privacy_screen) t_.on_host_privacy_screen(t_.context, flag(p.enabled));
          }
        },
        packet.value);
  }
  void on_host_bitrate_changed(std::uint32_t kbps, bool is_relay) override {
    if (t_.on_host_bitrate_changed) t_.on_host_bitrate_changed(t_.context, kbps, flag(is_relay));
  }
  void on_client_session_connected(std::string_view session_id, std::string_view host_name,
                                   bool is_relay) override {
    if (!t_.on_client_session_connected) return;
    t_.on_client_session_connected(t_.context, CText(session_id).get(), CText(host_name).get(), flag(is_relay));
  }
  void on_client_session_ended(std::string_view session_id, std::string_view reason) override {
    if (!t_.on_client_session_ended) return;
    t_.on_client_session_ended(t_.context, CText(session_id).get(), CText(reason).get());
  }
  void on_client_video_frame(VideoFrame frame) override {
    if (!t_.on_client_video_frame) return;
    t_.on_client_video_frame(t_.context, frame.data.data(), frame.data.size(), frame.width, frame.height,
                             frame.pts_us, flag(frame.keyframe), flag(frame.full_chroma), frame.frame_kind);
  }
  void on_client_audio_frame(std::span<const std::uint8_t> pcm, std::uint64_t pts_us, std::uint32_t sample_rate,
                             std::uint8_t channels) override {
    if (!t_.on_client_audio_frame) return;
    t_.on_client_audio_frame(t_.context, reinterpret_cast<const std::int16_t*>(pcm.data()), pcm.size(), pts_us,
                             sample_rate, channels);
  }
  void on_client_cursor_lock(bool locked) override {
    if (t_.on_client_cursor_lock) t_.on_client_cursor_lock(t_.context, flag(locked));
  }
  void on_client_telemetry(const ClientTelemetry& m) override {
    if (!t_.on_client_telemetry) return;
    t_.on_client_telemetry(t_.context, m.rtt_us, m.width, m.height, m.fps, m.kbps, flag(m.is_relay),
                           flag(m.privacy_enabled), flag(m.has_screen_lock), flag(m.screen_locked));
  }

 private:
  const CBridgeCallback t_;
};

}  // namespace

std::shared_ptr<CoreEventCallback> bridge_callback(const CBridgeCallback& table) {
  return std::make_shared<BridgeCallback>(table);
}

}  // namespace zv::node

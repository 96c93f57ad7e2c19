// The C functions of sessions and host media.
#include <vector>

#include "core/messages/host_event_packet.hpp"
#include "core/messages/signaling_records.hpp"
#include "core/node/c_handle.hpp"
#include "core/node/include/zvcore.h"
#include "core/node/node.hpp"

namespace {

using zv::node::node_of;
namespace msg = zv::messages;

// Kinds 2 and 3 travel as given; every other value is an ordinary frame.
std::uint8_t frame_kind_code(std::uint8_t code) { return code == 2 || code == 3 ? code : 1; }

}  // namespace

ZV_EXPORT uint8_t zv_node_dial_host(ZvNodeHandle handle, const char* target_device_id, uint16_t preferred_fps,
                                    uint8_t quality_preset, uint8_t enable_audio) {
  return zv::node::c_guard(__func__, [&] {
    if (!handle) return 0;
    const auto target = zv::node::device_id(target_device_id);
    if (!target) return 0;
    return node_of(handle)
                   .dial_remote_host(*target, preferred_fps, msg::preset_from_code(quality_preset), enable_audio != 0)
                   .has_value()
               ? 1
               : 0;
  });
}

ZV_EXPORT void zv_node_disconnect_client(ZvNodeHandle handle) {
  return zv::node::c_guard(__func__, [&] {
    if (handle) node_of(handle).disconnect_client_session();
  });
}

ZV_EXPORT void zv_node_disconnect_host(ZvNodeHandle handle) {
  return zv::node::c_guard(__func__, [&] {
    if (handle) node_of(handle).disconnect_host_session();
  });
}

ZV_EXPORT void zv_node_stop_host_session(ZvNodeHandle handle, const char* reason) {
  return zv::node::c_guard(__func__, [&] {
    if (handle) node_of(handle).stop_host_session(zv::node::owned_text(reason));
  });
}

ZV_EXPORT void zv_node_abort_client_for_reconnect(ZvNodeHandle handle) {
  return zv::node::c_guard(__func__, [&] {
    if (handle) node_of(handle).abort_client_session_for_reconnect();
  });
}

ZV_EXPORT void zv_node_abort_client_for_reconnect_with_reason(ZvNodeHandle handle, const char* reason) {
  return zv::node::c_guard(__func__, [&] {
    if (handle) node_of(handle).abort_client_session_for_reconnect_with_reason(zv::node::owned_text(reason));
  });
}

ZV_EXPORT uint8_t zv_node_is_client_session_alive(ZvNodeHandle handle, uint64_t window_ms) {
  return zv::node::c_guard(__func__, [&] {
    return handle && node_of(handle).is_client_session_alive(window_ms) ? 1 : 0;
  });
}

ZV_EXPORT uint8_t zv_node_is_host_session_peer(ZvNodeHandle handle, const char* device_id_text) {
  return zv::node::c_guard(__func__, [&] {
    if (!handle) return 0;
    const auto id = zv::node::device_id(device_id_text);
    return id && node_of(handle).is_host_session_peer(*id) ? 1 : 0;
  });
}

ZV_EXPORT void zv_node_set_client_backgrounded(ZvNodeHandle handle, uint8_t backgrounded) {
  return zv::node::c_guard(__func__, [&] {
    if (handle) node_of(handle).set_client_backgrounded(backgrounded != 0);
  });
}

ZV_EXPORT void zv_node_set_host_enabled(ZvNodeHandle handle, uint8_t enabled) {
  return zv::node::c_guard(__func__, [&] {
    if (handle) node_of(handle).set_host_enabled(enabled != 0);
  });
}

ZV_EXPORT void zv_host_push_video_frame(ZvNodeHandle handle, const uint8_t* data, size_t length, uint16_t width,
                                        uint16_t height, uint64_t pts_us, uint8_t keyframe, uint8_t full_chroma,
                                        uint8_t frame_kind) {
  return zv::node::c_guard(__func__, [&] {
    if (!handle || !data || length == 0) return;
    node_of(handle).push_host_encoded_video({std::vector<std::uint8_t>(data, data + length), pts_us, width, height,
                                             keyframe != 0, full_chroma != 0, frame_kind_code(frame_kind)});
  });
}

ZV_EXPORT void zv_host_push_audio_packet(ZvNodeHandle handle, const uint8_t* data, size_t length, uint64_t pts_us,
                                         uint32_t sample_rate, uint8_t channels) {
  return zv::node::c_guard(__func__, [&] {
    if (!handle || !data || length == 0) return;
    node_of(handle).push_host_audio_packet(
        {std::vector<std::uint8_t>(data, data + length), pts_us, sample_rate, channels});
  });
}

ZV_EXPORT void zv_host_notify_cursor_lock(ZvNodeHandle handle, uint8_t locked) {
  return zv::node::c_guard(__func__, [&] {
    if (handle) node_of(handle).notify_host_event({msg::HostEventPacket::CursorLock{locked != 0}});
  });
}

ZV_EXPORT void zv_host_notify_stats(ZvNodeHandle handle, uint16_t width, uint16_t height, uint16_t fps,
                                    uint32_t target_kbps, uint8_t is_relay, uint8_t spare_flag, uint8_t privacy_enabled,
                                    uint8_t screen_locked) {
  return zv::node::c_guard(__func__, [&] {
    if (!handle) return;
    auto& node = node_of(handle);
    node.notify_host_event({msg::HostEventPacket::Stats{width, height, fps, target_kbps, is_relay != 0, spare_flag != 0,
                                                        privacy_enabled != 0, true, screen_locked != 0}});
    node.update_host_status(width, height, privacy_enabled != 0, true);
  });
}

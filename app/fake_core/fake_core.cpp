#include "app/fake_core/fake_core.hpp"

#include <atomic>
#include <mutex>
#include <sstream>
#include <thread>

#define ZV_FAKE_EXPORT extern "C" __attribute__((visibility("default")))

struct ZvNode {
  CBridgeCallback table{};
  std::mutex mutex;
  std::vector<std::string> calls;
  bool sendPeerRpcResult = true;
  bool dialResult = true;
  bool clientSessionAlive = false;
  std::string hostSessionPeer;
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> stormCalls{0};
  std::vector<std::thread> storm;
};

namespace zv::app::fakecore {
namespace {

std::atomic<ZvNode*> g_last{nullptr};
std::atomic<bool> g_createFails{false};

std::string text(const char* s) { return s ? s : "(null)"; }

template <class T>
void append(std::ostringstream& out, const T& v) {
  if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
    out << '|' << text(v);
  } else if constexpr (std::is_integral_v<T> && sizeof(T) == 1) {
    out << '|' << static_cast<int>(v);
  } else {
    out << '|' << v;
  }
}

template <class... Args>
void record(ZvNode* node, const char* function, const Args&... args) {
  std::ostringstream out;
  out << function;
  (append(out, args), ...);
  std::lock_guard lock(node->mutex);
  node->calls.push_back(out.str());
}

// One round of every slot, with arguments owned by this call only.
void raiseEverySlot(ZvNode* n, std::uint64_t i) {
  const CBridgeCallback& t = n->table;
  void* c = t.context;
  const std::string id = "00000000-0000-4000-8000-" + std::to_string(100000000000ULL + i % 1000);
  const std::string line = (i % 3 == 0) ? "rtc_route:P2P 直连" : (i % 3 == 1 ? "rtc_stage:session_ready" : "signaling_up");
  const std::string devices =
      R"([{"device_id":")" + id + R"(","device_name":"d","platform":"linux","role":"host","os_version":"12",)"
      R"("online":true,"busy":false,"privacy_mode_active":false,"screen_width":1,"screen_height":1,"max_fps":60,)"
      R"("last_seen_unix":1}])";
  std::vector<std::uint8_t> frame(64, 0x42);
  std::vector<std::int16_t> pcm(96, 7);
  if (t.on_signaling_state) t.on_signaling_state(c, 1, line.c_str());
  if (t.on_devices_updated) t.on_devices_updated(c, devices.c_str());
  if (t.on_signaling_rtt) t.on_signaling_rtt(c, static_cast<std::int32_t>(i % 100));
  if (t.on_ws_outbound_text) t.on_ws_outbound_text(c, R"({"type":"ping"})");
  if (t.on_peer_rpc_request) t.on_peer_rpc_request(c, id.c_str(), "peer", id.c_str(), "screen.lock_state", "{}");
  if (t.on_peer_rpc_result) t.on_peer_rpc_result(c, id.c_str(), id.c_str(), 1, "{}");
  if (t.on_host_session_started) t.on_host_session_started(c, id.c_str(), "caller", 60, 8000, 0);
  if (t.on_host_session_ended) t.on_host_session_ended(c, id.c_str(), "peer_disconnected");
  if (t.on_host_mouse_norm) t.on_host_mouse_norm(c, 1, 2);
  if (t.on_host_mouse_rel) t.on_host_mouse_rel(c, 1, -1);
  if (t.on_host_scroll) t.on_host_scroll(c, 0, 1, 1);
  if (t.on_host_mouse_button) t.on_host_mouse_button(c, 0, 1, 1, 5, 5, 1);
  if (t.on_host_key) t.on_host_key(c, 0, 4, 1, 0);
  if (t.on_host_text) t.on_host_text(c, "文字");
  if (t.on_host_request_keyframe) t.on_host_request_keyframe(c);
  if (t.on_host_bitrate_changed) t.on_host_bitrate_changed(c, 6000, 1);
  if (t.on_host_privacy_screen) t.on_host_privacy_screen(c, 1);
  if (t.on_client_session_connected) t.on_client_session_connected(c, id.c_str(), "host", 0);
  if (t.on_client_session_ended) t.on_client_session_ended(c, id.c_str(), "peer_disconnected");
  if (t.on_client_video_frame) t.on_client_video_frame(c, frame.data(), frame.size(), 64, 32, i, 1, 0, 1);
  if (t.on_client_audio_frame) t.on_client_audio_frame(c, pcm.data(), pcm.size() * 2, i, 48000, 2);
  if (t.on_client_cursor_lock) t.on_client_cursor_lock(c, static_cast<std::uint8_t>(i & 1));
  if (t.on_client_telemetry) t.on_client_telemetry(c, 20000, 1920, 1080, 60, 9000, 0, 0, 1, 0);
  n->stormCalls.fetch_add(23, std::memory_order_relaxed);
}

}  // namespace

ZvNodeHandle lastNode() { return g_last.load(); }

std::vector<std::string> calls(ZvNodeHandle node) {
  std::lock_guard lock(node->mutex);
  return node->calls;
}

std::vector<std::string> callsOf(ZvNodeHandle node, const std::string& function) {
  std::vector<std::string> out;
  for (const auto& call : calls(node)) {
    if (call == function) {
      out.emplace_back();
    } else if (call.starts_with(function + "|")) {
      out.push_back(call.substr(function.size() + 1));
    }
  }
  return out;
}

void clearCalls(ZvNodeHandle node) {
  std::lock_guard lock(node->mutex);
  node->calls.clear();
}

void setSendPeerRpcResult(ZvNodeHandle node, bool accepted) {
  std::lock_guard lock(node->mutex);
  node->sendPeerRpcResult = accepted;
}

void setDialResult(ZvNodeHandle node, bool sent) {
  std::lock_guard lock(node->mutex);
  node->dialResult = sent;
}

void setClientSessionAlive(ZvNodeHandle node, bool alive) {
  std::lock_guard lock(node->mutex);
  node->clientSessionAlive = alive;
}

void setHostSessionPeer(ZvNodeHandle node, const std::string& deviceId) {
  std::lock_guard lock(node->mutex);
  node->hostSessionPeer = deviceId;
}

void setCreateFails(bool fails) { g_createFails.store(fails); }

CBridgeCallback table(ZvNodeHandle node) { return node->table; }

void startStorm(ZvNodeHandle node, int threads) {
  for (int t = 0; t < threads; ++t) {
    node->storm.emplace_back([node, t] {
      for (std::uint64_t i = static_cast<std::uint64_t>(t); !node->stop.load(); i += 4) raiseEverySlot(node, i);
    });
  }
}

std::uint64_t stormCalls(ZvNodeHandle node) { return node->stormCalls.load(); }

}  // namespace zv::app::fakecore

using zv::app::fakecore::record;

ZV_FAKE_EXPORT ZvNodeHandle zv_node_create(const CBridgeCallback* callbacks) {
  if (!callbacks || zv::app::fakecore::g_createFails.load()) return nullptr;
  auto* node = new ZvNode;
  node->table = *callbacks;
  zv::app::fakecore::g_last.store(node);
  return node;
}

ZV_FAKE_EXPORT void zv_node_destroy(ZvNodeHandle node) {
  if (!node) return;
  // Like the core: returns only when no slot can run any more.
  node->stop.store(true);
  for (auto& t : node->storm) t.join();
  ZvNode* expected = node;
  zv::app::fakecore::g_last.compare_exchange_strong(expected, nullptr);
  delete node;
}

ZV_FAKE_EXPORT uint8_t zv_node_set_identity_seed(ZvNodeHandle n, const char* seed, const char* pins) {
  if (!n) return 0;
  record(n, "zv_node_set_identity_seed", seed, pins);
  return seed && *seed ? 1 : 0;
}
ZV_FAKE_EXPORT void zv_node_set_app_version(ZvNodeHandle n, const char* v) {
  if (n) record(n, "zv_node_set_app_version", v);
}
ZV_FAKE_EXPORT void zv_node_set_device_environment(ZvNodeHandle n, const char* a, const char* b, const char* c,
                                                   const char* d, const char* e) {
  if (n) record(n, "zv_node_set_device_environment", a, b, c, d, e);
}
ZV_FAKE_EXPORT void zv_node_clear_pinned_peer(ZvNodeHandle n, const char* id) {
  if (n) record(n, "zv_node_clear_pinned_peer", id);
}
ZV_FAKE_EXPORT void zv_node_external_ws_connected(ZvNodeHandle n, const char* id, const char* name, uint8_t platform,
                                                  uint8_t role, const char* os, uint16_t w, uint16_t h,
                                                  uint16_t fps) {
  if (n) record(n, "zv_node_external_ws_connected", id, name, platform, role, os, w, h, fps);
}
ZV_FAKE_EXPORT void zv_node_external_ws_on_message(ZvNodeHandle n, const char* frame) {
  if (n) record(n, "zv_node_external_ws_on_message", frame);
}
ZV_FAKE_EXPORT void zv_node_external_ws_disconnected(ZvNodeHandle n, const char* reason) {
  if (n) record(n, "zv_node_external_ws_disconnected", reason);
}
ZV_FAKE_EXPORT void zv_node_ping_signaling(ZvNodeHandle n) {
  if (n) record(n, "zv_node_ping_signaling");
}
ZV_FAKE_EXPORT uint8_t zv_node_send_peer_rpc(ZvNodeHandle n, const char* target, const char* id, const char* method,
                                             const char* payload) {
  if (!n) return 0;
  record(n, "zv_node_send_peer_rpc", target, id, method, payload);
  std::lock_guard lock(n->mutex);
  return n->sendPeerRpcResult ? 1 : 0;
}
ZV_FAKE_EXPORT uint8_t zv_node_reply_peer_rpc(ZvNodeHandle n, const char* target, const char* id, uint8_t ok,
                                              const char* payload) {
  if (!n) return 0;
  record(n, "zv_node_reply_peer_rpc", target, id, ok, payload);
  return 1;
}
ZV_FAKE_EXPORT void zv_client_send_mouse_norm(ZvNodeHandle n, uint32_t seq, uint16_t x, uint16_t y) {
  if (n) record(n, "zv_client_send_mouse_norm", seq, x, y);
}
ZV_FAKE_EXPORT void zv_client_send_mouse_rel(ZvNodeHandle n, uint32_t seq, int16_t dx, int16_t dy) {
  if (n) record(n, "zv_client_send_mouse_rel", seq, dx, dy);
}
ZV_FAKE_EXPORT void zv_client_send_scroll(ZvNodeHandle n, uint32_t seq, int16_t dx, int16_t dy, uint8_t precise) {
  if (n) record(n, "zv_client_send_scroll", seq, dx, dy, precise);
}
ZV_FAKE_EXPORT void zv_client_send_gamepad(ZvNodeHandle n, uint32_t seq, uint32_t buttons, int16_t lx, int16_t ly,
                                           int16_t rx, int16_t ry, uint16_t lt, uint16_t rt) {
  if (n) record(n, "zv_client_send_gamepad", seq, buttons, lx, ly, rx, ry, lt, rt);
}
ZV_FAKE_EXPORT void zv_client_send_mouse_button(ZvNodeHandle n, uint8_t button, uint8_t down, uint8_t has_position,
                                                uint16_t x, uint16_t y, uint8_t clicks) {
  if (n) record(n, "zv_client_send_mouse_button", button, down, has_position, x, y, clicks);
}
ZV_FAKE_EXPORT void zv_client_send_macos_keycode(ZvNodeHandle n, uint16_t key, uint8_t down, uint8_t modifiers) {
  if (n) record(n, "zv_client_send_macos_keycode", key, down, modifiers);
}
ZV_FAKE_EXPORT void zv_client_send_key_hid(ZvNodeHandle n, uint16_t usage, uint8_t down, uint8_t modifiers) {
  if (n) record(n, "zv_client_send_key_hid", usage, down, modifiers);
}
ZV_FAKE_EXPORT void zv_client_send_text(ZvNodeHandle n, const char* text) {
  if (n) record(n, "zv_client_send_text", text);
}
ZV_FAKE_EXPORT void zv_client_request_keyframe(ZvNodeHandle n) {
  if (n) record(n, "zv_client_request_keyframe");
}
ZV_FAKE_EXPORT void zv_client_set_privacy_screen(ZvNodeHandle n, uint8_t enabled) {
  if (n) record(n, "zv_client_set_privacy_screen", enabled);
}
ZV_FAKE_EXPORT void zv_client_set_stream_config(ZvNodeHandle n, uint8_t preset, uint16_t fps, uint32_t kbps) {
  if (n) record(n, "zv_client_set_stream_config", preset, fps, kbps);
}
ZV_FAKE_EXPORT uint8_t zv_node_connect_signaling(ZvNodeHandle n, const char*, const char*, const char*, const char*,
                                                 uint8_t, uint8_t, const char*, uint16_t, uint16_t, uint16_t) {
  if (!n) return 0;
  record(n, "zv_node_connect_signaling");
  return 1;
}
ZV_FAKE_EXPORT char* zv_node_login(ZvNodeHandle, const char*, const char*, const char*) { return nullptr; }
ZV_FAKE_EXPORT char* zv_node_register(ZvNodeHandle, const char*, const char*, const char*, const char*) {
  return nullptr;
}
ZV_FAKE_EXPORT void zv_string_free(char* text) { delete[] text; }
ZV_FAKE_EXPORT uint8_t zv_node_dial_host(ZvNodeHandle n, const char* target, uint16_t fps, uint8_t preset,
                                         uint8_t audio) {
  if (!n) return 0;
  record(n, "zv_node_dial_host", target, fps, preset, audio);
  std::lock_guard lock(n->mutex);
  return n->dialResult ? 1 : 0;
}
ZV_FAKE_EXPORT void zv_node_disconnect_client(ZvNodeHandle n) {
  if (n) record(n, "zv_node_disconnect_client");
}
ZV_FAKE_EXPORT void zv_node_stop_host_session(ZvNodeHandle n, const char* reason) {
  if (n) record(n, "zv_node_stop_host_session", reason ? reason : "");
}

ZV_FAKE_EXPORT void zv_node_disconnect_host(ZvNodeHandle n) {
  if (n) record(n, "zv_node_disconnect_host");
}
ZV_FAKE_EXPORT void zv_node_abort_client_for_reconnect(ZvNodeHandle n) {
  if (n) record(n, "zv_node_abort_client_for_reconnect");
}
ZV_FAKE_EXPORT void zv_node_abort_client_for_reconnect_with_reason(ZvNodeHandle n, const char* reason) {
  if (n) record(n, "zv_node_abort_client_for_reconnect_with_reason", reason);
}
ZV_FAKE_EXPORT uint8_t zv_node_is_client_session_alive(ZvNodeHandle n, uint64_t window) {
  if (!n) return 0;
  record(n, "zv_node_is_client_session_alive", window);
  std::lock_guard lock(n->mutex);
  return n->clientSessionAlive ? 1 : 0;
}
ZV_FAKE_EXPORT uint8_t zv_node_is_host_session_peer(ZvNodeHandle n, const char* device_id) {
  if (!n) return 0;
  std::lock_guard lock(n->mutex);
  return !n->hostSessionPeer.empty() && device_id && n->hostSessionPeer == device_id ? 1 : 0;
}
ZV_FAKE_EXPORT void zv_node_set_client_backgrounded(ZvNodeHandle n, uint8_t b) {
  if (n) record(n, "zv_node_set_client_backgrounded", b);
}
ZV_FAKE_EXPORT void zv_node_set_host_enabled(ZvNodeHandle n, uint8_t enabled) {
  if (n) record(n, "zv_node_set_host_enabled", enabled);
}
ZV_FAKE_EXPORT void zv_host_push_video_frame(ZvNodeHandle n, const uint8_t* data, size_t length, uint16_t w,
                                             uint16_t h, uint64_t pts, uint8_t key, uint8_t chroma, uint8_t kind) {
  if (n && data && length) record(n, "zv_host_push_video_frame", length, w, h, pts, key, chroma, kind);
}
ZV_FAKE_EXPORT void zv_host_push_audio_packet(ZvNodeHandle n, const uint8_t* data, size_t length, uint64_t pts,
                                              uint32_t rate, uint8_t channels) {
  if (n && data && length) record(n, "zv_host_push_audio_packet", length, pts, rate, channels);
}
ZV_FAKE_EXPORT void zv_host_notify_cursor_lock(ZvNodeHandle n, uint8_t locked) {
  if (n) record(n, "zv_host_notify_cursor_lock", locked);
}
ZV_FAKE_EXPORT void zv_host_notify_stats(ZvNodeHandle n, uint16_t w, uint16_t h, uint16_t fps, uint32_t kbps,
                                         uint8_t relay, uint8_t spare, uint8_t privacy, uint8_t locked) {
  if (n) record(n, "zv_host_notify_stats", w, h, fps, kbps, relay, spare, privacy, locked);
}

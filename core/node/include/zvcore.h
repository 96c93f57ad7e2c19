#ifndef ZVCORE_H
#define ZVCORE_H
/*
 * The C interface of the ZVRemote core engine.
 *
 * The application creates one node with zv_node_create, passing its table of callbacks, keeps the handle for the
 * life of its engine service and releases it with zv_node_destroy. Everything the core reports comes back through
 * the callback table.
 *
 * Conventions for every function:
 * - Flags are one byte, 0 (false) or 1 (true); codes are one byte.
 * - Texts are NUL-terminated UTF-8, copied before the call returns; invalid sequences become U+FFFD and a null
 *   pointer is the empty text.
 * - Device identifiers are texts holding a UUID; one that does not parse makes the call do nothing (or return 0),
 *   except for zv_node_external_ws_connected, which then registers a fresh random identifier.
 * - Every function accepts a null handle and then returns at once (0 where it returns a flag).
 * - No function lets a failure inside the core escape as a C++ exception: it is logged and the function returns
 *   as it does for a call it refuses (0, null, nothing; the account calls {"error":"internal error","ok":false}).
 * - Every function returns without waiting for the network and may be called from any thread. zv_node_destroy
 *   must not be called from a callback: it waits for the threads the callbacks run on (it refuses and leaks the
 *   node rather than deadlock).
 */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZvNode* ZvNodeHandle;

/*
 * The callback table: a context word the core passes back untouched as the first argument of every slot, then 23
 * slots, each of which may be null. Slots run on the core's "zv-core-worker" threads, except slot 0 when raised by
 * zv_node_external_ws_disconnected (on the caller's thread). Text arguments are valid only until the slot returns;
 * a text that would hold a NUL byte arrives empty. Buffer arguments point into the core's buffers and are valid
 * only until the slot returns.
 */
typedef struct CBridgeCallback {
  void* context;
  /* 0 */ void (*on_signaling_state)(void* context, uint8_t connected, const char* text);
  /* 1 */ void (*on_devices_updated)(void* context, const char* devices_json);
  /* 2 */ void (*on_signaling_rtt)(void* context, int32_t rtt_ms);
  /* 3 */ void (*on_ws_outbound_text)(void* context, const char* text);
  /* 4 */ void (*on_peer_rpc_request)(void* context, const char* sender_device_id, const char* sender_device_name,
                                      const char* request_id, const char* method, const char* payload_json);
  /* 5 */ void (*on_peer_rpc_result)(void* context, const char* sender_device_id, const char* request_id, uint8_t ok,
                                     const char* payload_json);
  /* 6 */ void (*on_host_session_started)(void* context, const char* session_id, const char* caller_name,
                                          uint16_t fps, uint32_t kbps, uint8_t is_relay);
  /* 7 */ void (*on_host_session_ended)(void* context, const char* session_id, const char* reason);
  /* 8 */ void (*on_host_mouse_norm)(void* context, uint16_t x, uint16_t y);
  /* 9 */ void (*on_host_mouse_rel)(void* context, int16_t dx, int16_t dy);
  /* 10 */ void (*on_host_scroll)(void* context, int16_t dx, int16_t dy, uint8_t precise);
  /* 11 */ void (*on_host_mouse_button)(void* context, uint8_t button, uint8_t down, uint8_t has_position, uint16_t x,
                                        uint16_t y, uint8_t click_count);
  /* 12 */ void (*on_host_key)(void* context, uint16_t macos_keycode, uint16_t usage, uint8_t down,
                               uint8_t modifiers);
  /* 13 */ void (*on_host_text)(void* context, const char* text);
  /* 14 */ void (*on_host_request_keyframe)(void* context);
  /* 15 */ void (*on_host_bitrate_changed)(void* context, uint32_t kbps, uint8_t is_relay);
  /* 16 */ void (*on_host_privacy_screen)(void* context, uint8_t enabled);
  /* 17 */ void (*on_client_session_connected)(void* context, const char* session_id, const char* host_name,
                                               uint8_t is_relay);
  /* 18 */ void (*on_client_session_ended)(void* context, const char* session_id, const char* reason);
  /* 19 */ void (*on_client_video_frame)(void* context, const uint8_t* data, size_t length, uint16_t width,
                                         uint16_t height, uint64_t pts_us, uint8_t keyframe, uint8_t full_chroma,
                                         uint8_t frame_kind);
  /* 20 */ void (*on_client_audio_frame)(void* context, const int16_t* pcm, size_t length_bytes, uint64_t pts_us,
                                         uint32_t sample_rate, uint8_t channels);
  /* 21 */ void (*on_client_cursor_lock)(void* context, uint8_t locked);
  /* 22 */ void (*on_client_telemetry)(void* context, uint64_t rtt_us, uint16_t width, uint16_t height, uint16_t fps,
                                       uint32_t kbps, uint8_t is_relay, uint8_t privacy_enabled,
                                       uint8_t has_screen_lock, uint8_t screen_locked);
} CBridgeCallback;

/* Node lifetime. */

/* A new node working on its own copy of *callbacks; null when callbacks is null or the node cannot be built. */
ZvNodeHandle zv_node_create(const CBridgeCallback* callbacks);
/* Stops the node's threads (no callback runs after it returns) and frees it. */
void zv_node_destroy(ZvNodeHandle node);

/* Identity and settings. */

/* Replaces the identity key pair with the base64 Ed25519 seed and adds the pins of the JSON object
 * {device id: base64 key}. 0 when the seed is rejected (the identity is then unchanged). */
uint8_t zv_node_set_identity_seed(ZvNodeHandle node, const char* seed_b64, const char* pinned_keys_json);
/* Trimmed and cut to 48 characters; announced by the next presence registration. */
void zv_node_set_app_version(ZvNodeHandle node, const char* version);
/* Trimmed, cleaned of control characters and cut (96, 64, 64, 48, 64 characters); an empty text keeps the value
 * stored before. Announced by the next presence registration. */
void zv_node_set_device_environment(ZvNodeHandle node, const char* hardware_model, const char* hardware_identifier,
                                    const char* chip_name, const char* os_build, const char* network_env);
/* Forgets the device's pinned identity key and its end-to-end channels. */
void zv_node_clear_pinned_peer(ZvNodeHandle node, const char* device_id);

/* Signaling link over the application's socket. */

/* The application's signaling socket is open: registers this device (platform 0 macos, 1 windows, 2 ios,
 * 3 android, 4 linux, any other macos; role 0 host, 1 client, any other both) and starts the link's heartbeat.
 * Every outgoing frame then leaves through slot 3. Once this call (or zv_node_external_ws_disconnected) has
 * returned, the link it replaced hands nothing more to slot 3: it waits for a slot-3 call of the old link running
 * on another thread, so that slot 3 must not wait for a thread that is inside one of these two calls. From
 * within slot 3 itself, on its own thread, both may be called. */
void zv_node_external_ws_connected(ZvNodeHandle node, const char* device_id, const char* device_name,
                                   uint8_t platform, uint8_t role, const char* os_version, uint16_t screen_width,
                                   uint16_t screen_height, uint16_t max_fps);
/* One received text frame. */
void zv_node_external_ws_on_message(ZvNodeHandle node, const char* frame);
/* The socket closed: stops the link and raises slot 0 (connected 0, the reason) before returning. */
void zv_node_external_ws_disconnected(ZvNodeHandle node, const char* reason);
/* Sends one ping on the link, if there is one. */
void zv_node_ping_signaling(ZvNodeHandle node);

/* Peer RPC between devices of the account. */

/* A call of method with a JSON payload to target_device_id, under the caller's request_id. 1 once the call has been
 * sent or handed to a task: its answer, or a failure found later, arrives through slot 5 (a call lost on the way
 * produces nothing: the caller's own time-out ends it). 0 when the target does not parse, there is neither a
 * signaling link nor a direct channel to the target, this device has not registered yet, or the call cannot be
 * sealed. */
uint8_t zv_node_send_peer_rpc(ZvNodeHandle node, const char* target_device_id, const char* request_id,
                              const char* method, const char* payload_json);
/* The answer to a request that slot 4 delivered, to its sender; 1 and 0 as for zv_node_send_peer_rpc. */
uint8_t zv_node_reply_peer_rpc(ZvNodeHandle node, const char* target_device_id, const char* request_id, uint8_t ok,
                               const char* payload_json);

/* Client input for the active client session; dropped without one. Pointer moves and scroll steps go out on the
 * fast channel, the rest on the reliable one, in the order of the calls; moves that pile up behind a slow send are
 * merged. `seq` is the application's input counter, passed through. */

/* Absolute pointer position, 0..65535 over the picture. */
void zv_client_send_mouse_norm(ZvNodeHandle node, uint32_t seq, uint16_t x, uint16_t y);
/* Relative pointer motion. */
void zv_client_send_mouse_rel(ZvNodeHandle node, uint32_t seq, int16_t dx, int16_t dy);
/* Scroll amounts; precise 1 for continuous (trackpad) scrolling. */
void zv_client_send_scroll(ZvNodeHandle node, uint32_t seq, int16_t dx, int16_t dy, uint8_t precise);
void zv_client_send_gamepad(ZvNodeHandle node, uint32_t seq, uint32_t buttons, int16_t lx, int16_t ly, int16_t rx,
                            int16_t ry, uint16_t lt, uint16_t rt);
/* Button 0 left, 1 right, 2 middle, 3 and 4 extra; any other value is sent as 0. x and y count only with
 * has_position. */
void zv_client_send_mouse_button(ZvNodeHandle node, uint8_t button, uint8_t down, uint8_t has_position, uint16_t x,
                                 uint16_t y, uint8_t click_count);
/* A macOS virtual key code, sent as its USB HID usage; a key code without a usage sends nothing. modifiers is the
 * modifier byte of a HID keyboard report. */
void zv_client_send_macos_keycode(ZvNodeHandle node, uint16_t keycode, uint8_t down, uint8_t modifiers);
/* A USB HID keyboard usage, sent unchanged. */
void zv_client_send_key_hid(ZvNodeHandle node, uint16_t usage, uint8_t down, uint8_t modifiers);
/* Typed text; an empty text sends nothing. */
void zv_client_send_text(ZvNodeHandle node, const char* text);
void zv_client_request_keyframe(ZvNodeHandle node);
void zv_client_set_privacy_screen(ZvNodeHandle node, uint8_t enabled);
/* Stream preset code, frame rate and bit rate (full chroma exactly for preset 0), followed by a keyframe
 * request. */
void zv_client_set_stream_config(ZvNodeHandle node, uint8_t preset, uint16_t fps, uint32_t kbps);

/* Signaling connection kept by the core itself, in place of the application's socket: stops any running link,
 * then connects to server ("https://host" becomes "wss://host/ws/device", "http://" becomes "ws://", a bare host
 * gets "wss://") with the access token, registers this device as zv_node_external_ws_connected does, pings every
 * 10 s and reconnects after every failure (slot 0: connected 0, "信令重连中: " and the reason). Slot 0 reports
 * "disconnected" when a later stop ends it, and "ws_unauthorized" when the server refuses the token (no further
 * retries). 1 once the connection's task has started. */
uint8_t zv_node_connect_signaling(ZvNodeHandle node, const char* server, const char* access_token,
                                  const char* device_id, const char* device_name, uint8_t platform, uint8_t role,
                                  const char* os_version, uint16_t screen_width, uint16_t screen_height,
                                  uint16_t max_fps);

/* Account calls. Unlike every other function these block the calling thread until the server has answered (at
 * most about 18 s); never call them from a callback. The result is a JSON text owned by the caller, released with
 * zv_string_free: {"data":{...},"ok":true} with the server's sign-in answer, or {"error":"...","ok":false}. A null
 * handle gives {"error":"null handle","ok":false}. server carries its scheme ("https://host"). */

char* zv_node_login(ZvNodeHandle node, const char* server, const char* email, const char* password);
/* Registers a new account (no verification code is sent). */
char* zv_node_register(ZvNodeHandle node, const char* server, const char* email, const char* password,
                       const char* display_name);
/* Wipes and frees a text returned by zv_node_login or zv_node_register; null is ignored. */
void zv_string_free(char* text);

/* Sessions and host media. */

/* Dials the host with this device identifier (preset 0 office_sharp, 2 fps_ultra_low_latency, any other
 * balanced). 1 when the dial was queued on the signaling link; 0 for a target that is no UUID, without a link,
 * or on a closed link. The session itself arrives later through the callbacks. */
uint8_t zv_node_dial_host(ZvNodeHandle node, const char* target_device_id, uint16_t preferred_fps,
                          uint8_t quality_preset, uint8_t enable_audio);
/* Hang-ups: the server is told ("client_hangup", "host_terminated"); nothing is reported back. */
void zv_node_disconnect_client(ZvNodeHandle node);
void zv_node_disconnect_host(ZvNodeHandle node);
/* This host's user stops the hosted session: the server is told with the reason trimmed ("manual_stop" when
 * blank or null), and the end is reported through the host-session-ended slot with that reason. */
void zv_node_stop_host_session(ZvNodeHandle node, const char* reason);
/* Gives the client session up before dialling again, with the reason "network_switch_reconnect", or the given
 * reason trimmed (a blank or null reason means "network_switch_reconnect"). Nothing is reported back. */
void zv_node_abort_client_for_reconnect(ZvNodeHandle node);
void zv_node_abort_client_for_reconnect_with_reason(ZvNodeHandle node, const char* reason);
/* 1 when the client session is connected and had data from the host within window_ms. */
uint8_t zv_node_is_client_session_alive(ZvNodeHandle node, uint64_t window_ms);
/* 1 when there is a hosted session and its viewer is the device with this identifier (the device that
 * controls this host now). */
uint8_t zv_node_is_host_session_peer(ZvNodeHandle node, const char* device_id);
/* The viewer went to the background (1) or came back (0). */
void zv_node_set_client_backgrounded(ZvNodeHandle node, uint8_t backgrounded);
/* Remote control allowed or not. Switching it off ends the hosted session (slot 7 with "host_disabled"). */
void zv_node_set_host_enabled(ZvNodeHandle node, uint8_t enabled);
/* One encoded HEVC access unit in Annex-B form for the hosted session (frame kinds 2 and 3 as given, any other
 * 1); nothing for a null or empty buffer or without a session. When the session's send queue is full, slot 15
 * and then slot 14 may run on the calling thread before this returns. */
void zv_host_push_video_frame(ZvNodeHandle node, const uint8_t* data, size_t length, uint16_t width,
                              uint16_t height, uint64_t pts_us, uint8_t keyframe, uint8_t full_chroma,
                              uint8_t frame_kind);
/* Interleaved signed 16-bit PCM for the hosted session; nothing for a null or empty buffer. */
void zv_host_push_audio_packet(ZvNodeHandle node, const uint8_t* data, size_t length, uint64_t pts_us,
                               uint32_t sample_rate, uint8_t channels);
/* The host's cursor-lock state, for the viewer. */
void zv_host_notify_cursor_lock(ZvNodeHandle node, uint8_t locked);
/* The host's statistics, for the viewer, and the host's status (busy) for the server. */
void zv_host_notify_stats(ZvNodeHandle node, uint16_t width, uint16_t height, uint16_t fps, uint32_t target_kbps,
                          uint8_t is_relay, uint8_t spare_flag, uint8_t privacy_enabled, uint8_t screen_locked);

#ifdef __cplusplus
}
#endif

#endif /* ZVCORE_H */

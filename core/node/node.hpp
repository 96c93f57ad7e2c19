#pragma once
// ZVNode: the core's one long-lived object. It owns the task runtime (4 "zv-core-worker" threads), the
// application's callback table, the device identity with the managers built on it, the signaling link and its
// queues, the active media sessions and the texts that describe this device to the server.
//
// Every operation may be called from any thread and returns without waiting for the network.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/messages/input_packets.hpp"
#include "core/node/event_callback.hpp"
#include "core/node/node_state.hpp"
#include "core/node/peer_rpc_services.hpp"
#include "core/node/presence_spec.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/error.hpp"
#include "core/runtime/runtime.hpp"
#include "core/session/host_send_path.hpp"
#include "core/session/rtc_config.hpp"
#include "core/session/webrtc_api.hpp"

namespace zv::node {

inline constexpr std::size_t kWorkerThreads = 4;
inline constexpr const char* kWorkerName = "zv-core-worker";

struct NodeOptions {
  // Wall time for what travels, monotonic time for every time-out; tests give a manual clock.
  std::shared_ptr<runtime::Clock> clock = runtime::system_clock();
  PeerRpcServices peer_rpc;
  // Without a tunnel factory of the caller's: true builds peer-RPC tunnels of real peer connections, which gather
  // on the interfaces and addresses that media_filters admit; false builds none.
  bool rtc_tunnels = false;
  // PEM file of trust anchors used instead of the system store by the node's own TLS connections (account calls,
  // core-owned signaling); empty for the system store.
  std::string tls_ca_file;
  // Builds the host and client media sessions; none for sessions of real peer connections, which gather on the
  // interfaces and addresses that media_filters admit.
  std::shared_ptr<MediaSessionFactory> media;
  rtc_session::NetworkFilters media_filters = rtc_session::NetworkFilters::production();
  // The STUN servers of those sessions and tunnels when no server named one: DEFAULT_STUN_URLS unless the caller
  // names others (tests name theirs, often none).
  std::vector<std::string> default_stun_urls = rtc_session::built_in_stun_urls();
};

class ZVNode {
 public:
  // Starts the runtime with the send pump and the client input pump, and a random identity. Fails when the
  // runtime cannot start or the identity cannot be made.
  static Result<std::unique_ptr<ZVNode>> create(std::shared_ptr<CoreEventCallback> events, NodeOptions options = {});

  // Stops the runtime (every task ends, no callback runs afterwards), then releases the fields. Must not run on a
  // runtime thread: see on_runtime_thread().
  ~ZVNode();
  ZVNode(const ZVNode&) = delete;
  ZVNode& operator=(const ZVNode&) = delete;

  // Trimmed and cut to 48 characters; an empty result clears the stored version.
  void set_app_version(std::string_view version);
  // Each text trimmed, cleaned of control characters and cut (96, 64, 64, 48, 64 characters); an empty result
  // keeps the text stored before.
  void set_device_environment(std::string_view hardware_model, std::string_view hardware_identifier,
                              std::string_view chip_name, std::string_view os_build, std::string_view network_env);
  // Replaces the identity key pair and adds pins; the new public key, or the seed's error (identity unchanged).
  Result<std::string> set_identity_seed(std::string_view seed_b64, std::string_view pinned_keys_json);
  void clear_pinned_peer(const Uuid& device_id);
  // The device id of the last presence registration, kept after the link closes.
  std::optional<Uuid> current_local_device_id() const;

  // The application's socket is open: replaces any running link with a new one that registers this device first.
  void external_ws_connected(PresenceSpec spec);
  // One received frame for the current link's reader; dropped without a link.
  void external_ws_on_message(std::string frame);
  // The socket closed: stops the link and raises slot 0 (not connected, reason) on the calling thread.
  void external_ws_disconnected(std::string_view reason);
  // One ping on the current link, if any.
  void ping_signaling();
  // Stops the running link (and the core-owned connection) without a report.
  void stop_signaling_link();
  // Replaces any running link with a connection that the core opens to server (an address as the user gives
  // it) with the access token, registers spec and keeps until the next stop, reconnecting after failures.
  // Failures and the stop are reported through slot 0. True once the connection's task has started.
  bool connect_signaling(std::string_view server, std::string_view token, PresenceSpec spec);

  // Blocking calls to the account server's sign-in API at server (which carries its scheme): the server's
  // AuthResponse or the error text. Nothing of the answer is kept. Called from application threads only; several
  // may run at once. The forms without a device send the identifier of the last presence registration, or a
  // fresh random one for this call alone.
  Result<messages::AuthResponse> login_account_for_device(std::string_view server, std::string_view email,
                                                          std::string_view password, const Uuid& device_id);
  Result<messages::AuthResponse> register_account_for_device(std::string_view server, std::string_view email,
                                                             std::string_view password,
                                                             std::string_view display_name, const Uuid& device_id);
  Result<messages::AuthResponse> login_account(std::string_view server, std::string_view email,
                                               std::string_view password);
  Result<messages::AuthResponse> register_account(std::string_view server, std::string_view email,
                                                  std::string_view password, std::string_view display_name);

  // Client input for the active client session, queued for the input pump; dropped without a session.
  void send_fast_input(messages::FastInputPacket packet);
  void send_reliable_input(messages::ReliableInputPacket packet);

  // A peer-RPC call to target, and the answer to target's request: sent, or handed to a task, without waiting; the
  // answer or a later failure arrives through slot 5. Errors: "信令尚未连接", "本地设备尚未初始化" and sealing
  // errors.
  Status send_peer_rpc(const Uuid& target, std::string request_id, std::string method, std::string payload);
  Status reply_peer_rpc(const Uuid& target, std::string request_id, bool ok, std::string payload);

  // Session commands. Each returns at once: messages are queued and closes run in tasks of their own.

  // Queues dial_session on the current link. Fails with "信令尚未连接" without a link, or when the link's
  // channel has closed.
  Status dial_remote_host(const Uuid& target, std::uint16_t preferred_fps, messages::StreamQualityPreset preset,
                          bool enable_audio);
  // Sends update_host_status on the current link; dropped without one.
  void update_host_status(std::uint16_t screen_width, std::uint16_t screen_height, bool privacy_mode_active,
                          bool busy);
  // Switched off: closes the inbound peer tunnels and ends the hosted session with "host_disabled" (reported
  // once it is closed). Switched on: later dials are accepted again.
  void set_host_enabled(bool enabled);
  // Hang-ups of either role: end_session ("host_terminated", "client_hangup") and a ping; nothing reported.
  void disconnect_host_session();
  void disconnect_client_session();
  // This host's user stops the hosted session: end_session with the trimmed reason ("manual_stop" when blank)
  // and a ping, and the end reported with that reason once the session is closed, so that the application clears
  // what it holds of the session as for any other end.
  void stop_host_session(std::string_view reason);
  // Gives the client session up for a new dial: end_session with the trimmed reason ("network_switch_reconnect"
  // when blank), and the host remembered for a fast reconnect; nothing reported.
  void abort_client_session_for_reconnect_with_reason(std::string_view reason);
  void abort_client_session_for_reconnect();
  // The client session is open, counts as connected and had data within window_ms.
  bool is_client_session_alive(std::uint64_t window_ms) const;
  // Whether the hosted session, if there is one, is with this device.
  bool is_host_session_peer(const Uuid& device) const;
  // Tells the host the viewer went to the background or came back (then also asks for a keyframe and a ping).
  void set_client_backgrounded(bool backgrounded);
  // Sends a host event to the viewer on the calling thread: the pong on "zv-fast", every other event on "zv-ctrl".
  void notify_host_event(messages::HostEventPacket event);
  // Hands host media to the hosted session on the calling thread; dropped without one.
  void push_host_encoded_video(VideoFrame frame);
  void push_host_audio_packet(rtc_session::QueuedAudioPacket block);

  bool on_runtime_thread() const { return runtime_->on_worker_thread(); }
  const std::shared_ptr<NodeState>& state() const { return state_; }

 private:
  ZVNode() = default;
  void stop_link_locked();

  std::unique_ptr<runtime::Runtime> runtime_;
  std::shared_ptr<NodeState> state_;
};

}  // namespace zv::node

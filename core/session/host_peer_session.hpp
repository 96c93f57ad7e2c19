#pragma once
// The host's side of one remote-desktop session: its peer connection with the video and audio tracks and the three
// data channels the host opens ("zv-ctrl", "zv-fast", "zv-rpc"), the media send path, the signed offer, the intake of the caller's answer and candidates, the
// handlers of the client's messages and of the connection's first connected transition, the connect watchdog,
// and closing.
//
// Every method is safe from any thread. The connection's handlers hold the session weakly, so dropping the last
// reference ends nothing by itself: close() does.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/messages/signaling_records.hpp"
#include "core/rpc/e2ee/device_identity.hpp"
#include "core/rpc/p2p_rpc/data_channel.hpp"
#include "core/rtc/peer_connection.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/task.hpp"
#include "core/runtime/uuid.hpp"
#include "core/session/congestion.hpp"
#include "core/session/event_sink.hpp"
#include "core/session/host_send_path.hpp"
#include "core/session/ice_trickle.hpp"
#include "core/session/link_health.hpp"
#include "core/session/peer_session_core.hpp"
#include "core/session/rtc_config.hpp"
#include "core/session/webrtc_api.hpp"

namespace zv::rtc_session {

// A session that never connects is closed this long after it was built.
inline constexpr std::chrono::seconds kConnectWatchdog{25};
// The "end_session" reason the caller gets then.
inline constexpr std::string_view kHostConnectTimeoutReason = "webrtc_handshake_timeout";
// The end the application hears of when the connection fails or closes under a session.
inline constexpr std::string_view kPeerConnectionClosedReason = "peer_connection_closed";

// Hands a "zv-rpc" channel to the peer RPC layer; every received message stamps last_activity (wall ms).
using RpcAttach = std::function<void(std::shared_ptr<p2p_rpc::DataChannel> channel,
                                     std::shared_ptr<std::atomic<std::uint64_t>> last_activity)>;

using SelfEnded = std::function<void(std::optional<std::string> reason)>;

// The frame rate a route allows for the caller's preferred rate: never below 24, at most 30 relayed, 120 direct
// and 144 on a LAN.
std::uint16_t route_fps(RouteClass route_class, std::uint16_t preferred_fps);

// What both sides' sessions are built with.
struct PeerSessionConfig {
  boost::asio::any_io_executor executor;
  NetworkFilters filters = NetworkFilters::production();
  // The session's own time base (watchdog, activity); the peer connection keeps the system clock.
  std::shared_ptr<runtime::Clock> clock = runtime::system_clock();
  std::shared_ptr<e2ee::DeviceIdentity> identity;
  std::shared_ptr<EventSink> events;
  RpcAttach attach_rpc;
  Uuid session_id;
  Uuid local_device_id;
  messages::TurnCredentials turn;
  // The STUN servers when neither `turn` nor an earlier session's server named one: DEFAULT_STUN_URLS unless the
  // owner names others (tests name theirs, often none).
  std::vector<std::string> default_stun_urls = built_in_stun_urls();
  // The same peer came back within moments: its relayed candidates go out without the hold-back.
  bool quick_reconnect = false;
  // The session ended on its own (a watchdog or time-out, or the connection failed or closed): the owner takes it
  // out, closes it and reports the reason to the application, when there is one. Never called after close().
  SelfEnded on_ended;
};

struct HostSessionConfig : PeerSessionConfig {
  Uuid caller_device_id;
  std::string caller_name;
  messages::BandwidthPolicy policy;
  std::uint16_t preferred_fps = 0;
};

enum class HostChannel { ctrl, fast };

class HostPeerSession : public std::enable_shared_from_this<HostPeerSession> {
 public:
  // Builds the session and queues its signed offer for the caller. A failed step ends the build with its error
  // and closes what the build had made.
  static Result<std::shared_ptr<HostPeerSession>> create(HostSessionConfig config, SignalingSender signaling);
  ~HostPeerSession();

  HostPeerSession(const HostPeerSession&) = delete;
  HostPeerSession& operator=(const HostPeerSession&) = delete;

  // Sets the caller's answer as the remote description (a repeated answer is dropped) and adds the candidates
  // kept until then, in arrival order.
  Status apply_remote_answer(std::string sdp);
  // Adds the candidate, or keeps it until the answer is applied.
  Status add_remote_candidate(rtc::IceCandidateInit candidate);
  // Ends the session: stops its tasks and closes its peer connection. Reports nothing; idempotent.
  void close();

  const Uuid& session_id() const { return config_.session_id; }
  const Uuid& caller_device_id() const { return config_.caller_device_id; }
  const Uuid& peer_device_id() const { return config_.caller_device_id; }
  std::optional<std::string> local_description() const;
  // "zv-rpc" while it is open and the route is not relayed.
  std::shared_ptr<p2p_rpc::DataChannel> p2p_rpc_channel() const;
  // Not ended, connected at least once (or now), and a sign of life from the client within window_ms.
  bool is_live_and_active(std::uint64_t window_ms) const;
  bool relayed() const { return media_->relayed(); }
  bool ended() const { return cells_.ended(); }
  bool connected_once() const { return cells_.was_connected(); }
  std::uint32_t target_kbps() const { return media_->target_kbps(); }
  // Sends on "zv-ctrl" or "zv-fast" while it is open; a send error is dropped.
  void send_on(HostChannel channel, std::span<const std::uint8_t> bytes) const;

  // Media for the viewer, on the caller's thread (never waits for the network); see HostSendPath.
  void enqueue_video_frame(VideoFrame frame) { media_->enqueue_video_frame(std::move(frame)); }
  void enqueue_audio_packet(QueuedAudioPacket packet) { media_->enqueue_audio_packet(std::move(packet)); }

 private:
  HostPeerSession(HostSessionConfig config, SignalingSender signaling);
  Status build();
  void on_ctrl_message(rtc::DataChannelMessage message);
  void on_fast_message(rtc::DataChannelMessage message);
  void on_connection_state(rtc::PeerConnectionState state);
  void on_first_connect();
  void on_selected_pair_change(const ice::CandidatePairPtr& pair);
  Status add_tracks();
  // Ends the session from one of its own watches or handlers, once: tells the server when asked, stops the
  // tasks, closes the connection and hands the reason to the owner.
  void end_on_its_own(std::string_view reason, bool tell_server);
  static boost::asio::awaitable<void> watch_client_activity(std::weak_ptr<HostPeerSession> weak,
                                                            std::shared_ptr<runtime::Clock> clock,
                                                            ClientActivityLimits limits);
  static boost::asio::awaitable<void> watch_peer_closed(std::weak_ptr<HostPeerSession> weak,
                                                        std::shared_ptr<runtime::Clock> clock);
  static boost::asio::awaitable<void> watch_connect(std::weak_ptr<HostPeerSession> weak,
                                                    std::shared_ptr<runtime::Clock> clock);

  const HostSessionConfig config_;
  const SignalingSender signaling_;
  SessionCells cells_;
  const std::shared_ptr<HostSendPath> media_;
  std::shared_ptr<rtc::PeerConnection> peer_connection_;
  std::shared_ptr<rtc::DataChannel> ctrl_dc_;
  std::shared_ptr<rtc::DataChannel> fast_dc_;
  std::shared_ptr<rtc::DataChannel> rpc_dc_;
  std::shared_ptr<p2p_rpc::DataChannel> rpc_view_;
  RemoteCandidates remote_candidates_;
};

}  // namespace zv::rtc_session

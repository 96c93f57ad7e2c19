#pragma once
// The viewer's side of one remote-desktop session: it answers the host's signed offer with a signed answer, takes
// the three channels the host opens by their labels, carries the client's input and control packets, measures the
// round trip over "zv-fast", reports reception back to the host, reads the host's video and audio tracks (video
// through the frame assembler), raises the host's events, and tears down on close.
//
// Every method is safe from any thread. The connection's handlers hold the session weakly; close() ends it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/messages/input_packets.hpp"
#include "core/messages/signaling_records.hpp"
#include "core/rpc/e2ee/device_identity.hpp"
#include "core/rpc/p2p_rpc/data_channel.hpp"
#include "core/rtc/peer_connection.hpp"
#include "core/session/assembler.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/task.hpp"
#include "core/runtime/uuid.hpp"
#include "core/session/analytics.hpp"
#include "core/session/event_sink.hpp"
#include "core/session/host_peer_session.hpp"
#include "core/session/ice_trickle.hpp"
#include "core/session/link_health.hpp"
#include "core/session/peer_session_core.hpp"
#include "core/session/webrtc_api.hpp"

namespace zv::rtc_session {

inline constexpr std::chrono::seconds kCtrlKeepalive{4};
inline constexpr std::chrono::milliseconds kReceiverReportInterval{500};
// A session whose connection is not up this long after it was set up ends with kHandshakeTimeoutReason.
inline constexpr std::chrono::seconds kHandshakeTimeout{18};
inline constexpr std::string_view kHandshakeTimeoutReason = "webrtc_handshake_timeout";
inline constexpr std::string_view kHandshakeTimeoutText = "WebRTC 媒体通道握手超时";

struct ClientSessionConfig : PeerSessionConfig {
  Uuid host_device_id;
  std::string host_name;
  // Shared with the node: the viewer is in the background, and since when (wall ms) it is in front again.
  std::shared_ptr<std::atomic<bool>> backgrounded = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<std::uint64_t>> foreground_since_ms = std::make_shared<std::atomic<std::uint64_t>>(0);
};

class ClientPeerSession : public std::enable_shared_from_this<ClientPeerSession> {
 public:
  static Result<std::shared_ptr<ClientPeerSession>> create(ClientSessionConfig config, SignalingSender signaling);
  ~ClientPeerSession();

  ClientPeerSession(const ClientPeerSession&) = delete;
  ClientPeerSession& operator=(const ClientPeerSession&) = delete;

  // Applies the host's offer, adds the candidates kept until then, answers and queues the signed answer. Once an
  // offer is applied a repeated one only re-sends the signed current answer.
  Status apply_remote_offer(std::string sdp);
  // Signs the current local answer again and queues it; nothing without one.
  void sign_local_answer() const;
  Status add_remote_candidate(rtc::IceCandidateInit candidate);
  // Ends the session: emits the final analytics record, stops its tasks, closes its connection. Idempotent.
  void close();

  void send_fast(const messages::FastInputPacket& packet) const;
  void send_ctrl(const messages::ReliableInputPacket& packet) const;
  // Bytes handed to "zv-fast" and not yet on the wire; 0 without the channel.
  std::uint64_t fast_buffered_amount() const;

  const Uuid& session_id() const { return config_.session_id; }
  const Uuid& host_device_id() const { return config_.host_device_id; }
  const Uuid& peer_device_id() const { return config_.host_device_id; }
  std::shared_ptr<p2p_rpc::DataChannel> p2p_rpc_channel() const;
  bool is_live_and_active(std::uint64_t window_ms) const;
  bool relayed() const { return route_is_relay_.load(); }
  bool ended() const { return cells_.ended(); }
  std::uint64_t rtt_us() const { return rtt_us_.load(); }
  const std::shared_ptr<ClientAnalyticsCounters>& analytics() const { return analytics_; }

 private:
  struct VideoReception;

  ClientPeerSession(ClientSessionConfig config, SignalingSender signaling);
  Status build();
  void on_data_channel(std::shared_ptr<rtc::DataChannel> channel);
  void on_ctrl_open(const std::shared_ptr<rtc::DataChannel>& channel);
  void on_ctrl_message(rtc::DataChannelMessage message);
  void on_fast_message(rtc::DataChannelMessage message);
  void on_connection_state(rtc::PeerConnectionState state);
  void on_first_connect();
  void on_selected_pair_change(const ice::CandidatePairPtr& pair);
  // Marks a sign of life; true when that ended a stall ("rtc_health:recovered" is raised then).
  bool mark_activity();
  void end_on_its_own(std::string_view reason);
  std::shared_ptr<rtc::DataChannel> channel(const std::shared_ptr<rtc::DataChannel>& holder) const;
  void queue_signed_answer(std::string sdp) const;

  // Media reception: one task per track, and for video a staleness tick beside it.
  void on_remote_track(std::shared_ptr<rtc::RemoteTrack> track);
  void on_video_payload(VideoReception& reception, std::span<const std::uint8_t> payload);
  void on_video_tick(VideoReception& reception);
  // Asks the host for a keyframe on "zv-ctrl" and reports the request on "zv-fast" when it is open.
  void request_keyframe();
  static boost::asio::awaitable<void> receive_video_frames(std::weak_ptr<ClientPeerSession> weak,
                                                           std::shared_ptr<rtc::RemoteTrack> track,
                                                           std::shared_ptr<VideoReception> reception);
  static boost::asio::awaitable<void> watch_video_staleness(std::weak_ptr<ClientPeerSession> weak,
                                                            std::shared_ptr<VideoReception> reception,
                                                            std::shared_ptr<runtime::Clock> clock);
  static boost::asio::awaitable<void> read_remote_track(std::weak_ptr<ClientPeerSession> weak,
                                                        std::shared_ptr<rtc::RemoteTrack> track);

  static boost::asio::awaitable<void> run_ctrl_keepalive(std::weak_ptr<ClientPeerSession> weak,
                                                         std::shared_ptr<rtc::DataChannel> channel,
                                                         std::shared_ptr<runtime::Clock> clock);
  static boost::asio::awaitable<void> run_receiver_reports(std::weak_ptr<ClientPeerSession> weak,
                                                           std::shared_ptr<rtc::DataChannel> channel,
                                                           std::shared_ptr<runtime::Clock> clock);
  static boost::asio::awaitable<void> watch_peer_closed(std::weak_ptr<ClientPeerSession> weak,
                                                        std::shared_ptr<runtime::Clock> clock,
                                                        std::chrono::seconds delay);
  // The media watchdog: a stall is reported and keyframes are asked for; a long silence ends the session.
  static boost::asio::awaitable<void> watch_peer_disconnected(std::weak_ptr<ClientPeerSession> weak,
                                                              std::shared_ptr<runtime::Clock> clock,
                                                              MediaWatchdogLimits limits);
  static boost::asio::awaitable<void> run_analytics_reports(std::weak_ptr<ClientPeerSession> weak,
                                                            std::shared_ptr<runtime::Clock> clock);
  static boost::asio::awaitable<void> watch_handshake_timeout(std::weak_ptr<ClientPeerSession> weak,
                                                              std::shared_ptr<runtime::Clock> clock);

  const ClientSessionConfig config_;
  const SignalingSender signaling_;
  SessionCells cells_;
  std::shared_ptr<rtc::PeerConnection> peer_connection_;
  const std::shared_ptr<ClientAnalyticsCounters> analytics_;
  mutable std::mutex channels_mutex_;
  std::shared_ptr<rtc::DataChannel> ctrl_dc_;
  std::shared_ptr<rtc::DataChannel> fast_dc_;
  std::shared_ptr<p2p_rpc::DataChannel> rpc_dc_;
  RemoteCandidates remote_candidates_;
  std::atomic<std::uint64_t> rtt_us_{0};
  std::atomic<bool> route_is_relay_{false};
  std::atomic<bool> buffering_{false};
  std::atomic<std::uint32_t> keyframe_requests_{0};
};

}  // namespace zv::rtc_session

#pragma once
// The peer RPC tunnel manager: at most one outbound and one inbound tunnel per peer device, opened on demand
// for peer RPC calls when no media session carries them. A tunnel runs over direct paths only (STUN servers, no
// relayed candidate); one that does not connect within 6 s is closed, and an outbound attempt that failed keeps
// new attempts to that peer off for 45 s. A connected tunnel is closed after 120 s without use.
//
// Every operation is safe from any thread. Handlers and watchdogs hold tunnels weakly; the tables own them.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/rpc/e2ee/device_identity.hpp"
#include "core/rpc/p2p_rpc/data_channel.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/error.hpp"
#include "core/runtime/uuid.hpp"
#include "core/session/event_sink.hpp"
#include "core/session/rtc_config.hpp"
#include "core/session/webrtc_api.hpp"
#include "core/tunnel/tunnel.hpp"
#include "core/tunnel/tunnel_signal.hpp"
#include "core/tunnel/tunnel_tables.hpp"

namespace zv::p2p_rpc {

inline constexpr std::chrono::seconds kTunnelConnectDeadline{6};
inline constexpr std::uint64_t kTunnelRetryCooldownMs = 45'000;
inline constexpr std::chrono::seconds kTunnelIdleCheck{15};
inline constexpr std::uint64_t kTunnelIdleLimitMs = 120'000;
// The route label of a ready tunnel whose selected pair cannot be read.
inline constexpr std::string_view kTunnelDefaultRouteLabel = "局域网/STUN 点对点直连";
inline constexpr std::string_view kTunnelReadyPrefix = "p2p_rpc_ready:";

// Remote control allowed (true) or not; the node owns and sets it.
using HostGuard = std::shared_ptr<std::atomic<bool>>;

// Hands a tunnel's "zv-rpc" channel to the peer RPC layer, authenticated to peer (the device whose signed SDP
// built the tunnel); every received message stamps last_activity (wall ms).
using TunnelRpcAttach = std::function<void(std::shared_ptr<DataChannel> channel, const Uuid& peer,
                                           std::shared_ptr<std::atomic<std::uint64_t>> last_activity)>;

struct TunnelManagerConfig {
  boost::asio::any_io_executor executor;
  // The watchdogs' and activity stamps' time base; the peer connections keep the system clock.
  std::shared_ptr<runtime::Clock> clock = runtime::system_clock();
  rtc_session::NetworkFilters filters = rtc_session::NetworkFilters::production();
  // The STUN servers until a media session's server has named one: DEFAULT_STUN_URLS unless the owner names
  // others (tests name theirs, often none).
  std::vector<std::string> default_stun_urls = rtc_session::built_in_stun_urls();
  TunnelRpcAttach attach_rpc;
};

class P2pRpcTunnelManager : public std::enable_shared_from_this<P2pRpcTunnelManager> {
 public:
  // A guard of its own that reads false (no inbound tunnel, no call served, until someone allows remote control)
  // and a new identity. Fails when no identity can be made.
  static Result<std::shared_ptr<P2pRpcTunnelManager>> create(TunnelManagerConfig config);
  static Result<std::shared_ptr<P2pRpcTunnelManager>> with_host_guard(TunnelManagerConfig config, HostGuard guard);
  static std::shared_ptr<P2pRpcTunnelManager> with_host_guard_and_identity(
      TunnelManagerConfig config, HostGuard guard, std::shared_ptr<e2ee::DeviceIdentity> identity);
  ~P2pRpcTunnelManager();  // closes every tunnel

  void set_local_device_id(const Uuid& device_id);
  Uuid local_device_id() const;
  const HostGuard& host_guard() const { return host_guard_; }

  // The open channel of the peer's outbound tunnel, else of its inbound one, else null.
  std::shared_ptr<DataChannel> get_open_dc(const Uuid& peer) const;

  // Remote control went off: closes the inbound tunnels and forgets early candidates.
  void close_inbound();
  // Closes every tunnel for good (the node stops: no later offer or call opens one) and forgets early candidates
  // and cooldowns.
  void close_all();
  // The peer came online anew (its program started again): its tunnels belong to its earlier run, which may have
  // ended without closing them. Closes them and forgets its cooldown; the next call opens a fresh one.
  void close_peer(const Uuid& peer);

  // The open channel to peer, opening (or joining) an outbound tunnel and waiting at most `wait` for it; null
  // when none opened in time, when a cooldown holds, or when the set-up failed (then a cooldown starts).
  static boost::asio::awaitable<std::shared_ptr<DataChannel>> start_tunnel(
      std::shared_ptr<P2pRpcTunnelManager> self, std::shared_ptr<rtc_session::EventSink> events,
      SignalingQueue signaling, Uuid peer, std::chrono::milliseconds wait);

  // One "__zv.p2p.sig" payload that `from` sent (the server says so; the SDP signatures prove it). The caller
  // hands the payloads of one signaling connection in arrival order, one at a time.
  void handle_tunnel_signal(const std::shared_ptr<rtc_session::EventSink>& events, const SignalingQueue& signaling,
                            const Uuid& from, std::string_view payload_text);

  // What the tables hold, for tests.
  std::shared_ptr<P2pRpcTunnel> outbound(const Uuid& peer) const { return outbound_->get(peer); }
  std::shared_ptr<P2pRpcTunnel> inbound(const Uuid& peer) const { return inbound_->get(peer); }
  std::size_t early_tunnel_ids() const { return early_.tunnel_ids(); }

 private:
  P2pRpcTunnelManager(TunnelManagerConfig config, HostGuard guard, std::shared_ptr<e2ee::DeviceIdentity> identity);

  std::uint64_t now_ms() const;
  // A tunnel's peer connection (STUN servers only), or its error.
  Result<std::shared_ptr<rtc::PeerConnection>> open_connection() const;
  // Builds a new outbound tunnel, then inserts, wires and offers it, unless a set-up to the peer began meanwhile:
  // that one is the result. Null on failure or once the table is closed.
  std::shared_ptr<P2pRpcTunnel> open_outbound(const std::shared_ptr<rtc_session::EventSink>& events,
                                              const SignalingQueue& signaling, const Uuid& peer);
  void wire_tunnel_lifecycle(const std::shared_ptr<P2pRpcTunnel>& tunnel, std::shared_ptr<TunnelTable> table,
                             std::shared_ptr<RetryCooldowns> cooldowns,
                             std::shared_ptr<rtc_session::EventSink> events, bool report_ready);
  // Closes a replaced or removed tunnel in a task of its own.
  void close_later(std::shared_ptr<P2pRpcTunnel> tunnel) const;

  void on_offer(const std::shared_ptr<rtc_session::EventSink>& events, const SignalingQueue& signaling,
                const Uuid& from, const TunnelOffer& offer);
  void on_answer(const std::shared_ptr<rtc_session::EventSink>& events, const Uuid& from,
                 const TunnelAnswer& answer);
  void on_ice(const Uuid& from, const TunnelIce& ice);
  void report_pinned(rtc_session::EventSink& events, const Uuid& from, const std::optional<std::string>& key) const;

  const TunnelManagerConfig config_;
  const HostGuard host_guard_;
  const std::shared_ptr<e2ee::DeviceIdentity> identity_;
  const std::shared_ptr<TunnelTable> outbound_ = std::make_shared<TunnelTable>();
  const std::shared_ptr<TunnelTable> inbound_ = std::make_shared<TunnelTable>();
  const std::shared_ptr<RetryCooldowns> cooldowns_ = std::make_shared<RetryCooldowns>();
  EarlyCandidates early_;
  mutable std::mutex local_mutex_;
  Uuid local_device_id_ = Uuid::new_v4();
};

}  // namespace zv::p2p_rpc

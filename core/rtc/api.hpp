#pragma once
// The object every peer connection of the engine is made from: the settings its ICE agent and
// gathering run with, the executor its transports run on, and the clock of its timers.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/address.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/rtc/media_engine.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/error.hpp"

namespace zv::rtc {

class PeerConnection;

enum class NetworkType { Udp4, Udp6, Tcp4, Tcp6 };

// Overrides for the ICE agent's configuration; an empty optional keeps the agent's default.
struct SettingEngine {
  std::vector<NetworkType> network_types{NetworkType::Udp4, NetworkType::Udp6, NetworkType::Tcp4,
                                         NetworkType::Tcp6};
  std::optional<std::chrono::milliseconds> ice_disconnected_timeout;
  std::optional<std::chrono::milliseconds> ice_failed_timeout;
  std::optional<std::chrono::milliseconds> ice_keepalive_interval;
  // Minimum waits before a pair of each local candidate type may be accepted.
  std::optional<std::chrono::milliseconds> host_acceptance_min_wait;
  std::optional<std::chrono::milliseconds> srflx_acceptance_min_wait;
  std::optional<std::chrono::milliseconds> prflx_acceptance_min_wait;
  std::optional<std::chrono::milliseconds> relay_acceptance_min_wait;
  // True admits the interface or local address for gathering; empty admits all.
  std::function<bool(std::string_view interface_name)> interface_filter;
  std::function<bool(const boost::asio::ip::address& local_address)> ip_filter;
  bool include_loopback = false;
  bool lite = false;
  // For tests that need loss: true drops an outgoing datagram before it reaches the path. Empty otherwise.
  std::function<bool(std::span<const std::uint8_t> datagram)> drop_outgoing;
  // The caller supplies every connection's datagram path with set_transport, and no ICE agent runs
  // (tests and benchmarks of the layers above ICE).
  bool external_transport = false;
};

// One ICE server: its URLs, and for TURN a user name and a credential (empty for STUN).
struct IceServer {
  std::vector<std::string> urls;
  std::string username;
  std::string credential;

  friend bool operator==(const IceServer&, const IceServer&) = default;
};

struct Configuration {
  std::vector<IceServer> ice_servers;

  friend bool operator==(const Configuration&, const Configuration&) = default;
};

class Api {
 public:
  // ex is where every peer connection made from this object runs its transports and events; their timers (ICE,
  // DTLS retransmission, SCTP, RTCP) run on clock. Connections of this one have data channels only.
  Api(SettingEngine settings, boost::asio::any_io_executor ex,
      std::shared_ptr<runtime::Clock> clock = runtime::system_clock());
  // Connections that also carry media: the codecs and header extensions of media, the RTP/RTCP features of
  // interceptors.
  Api(SettingEngine settings, MediaEngine media, InterceptorRegistry interceptors, boost::asio::any_io_executor ex,
      std::shared_ptr<runtime::Clock> clock = runtime::system_clock());

  const SettingEngine& settings() const { return *settings_; }
  Result<std::shared_ptr<PeerConnection>> create_peer_connection(Configuration configuration) const;

 private:
  std::shared_ptr<const SettingEngine> settings_;
  std::shared_ptr<const MediaEngine> media_;
  InterceptorRegistry interceptors_;
  boost::asio::any_io_executor ex_;
  std::shared_ptr<runtime::Clock> clock_;
};

}  // namespace zv::rtc

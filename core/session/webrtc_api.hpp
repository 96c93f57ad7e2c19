#pragma once
// The WebRTC API object every peer connection of the engine is made from: UDP only, short ICE time-outs,
// per-type acceptance waits, and filters that keep loopback, tunnel and virtual interfaces and unusable
// addresses out of the candidates.
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/address.hpp>

#include "core/rtc/api.hpp"
#include "core/runtime/error.hpp"

namespace zv::rtc_session {

// False for interface names that begin (ASCII case-insensitively) with a loopback, tunnel, point-to-point or
// virtual-machine prefix; names of one character or none pass.
bool keep_interface(std::string_view name);
// False for unspecified, loopback, multicast and link-local addresses, a few reserved IPv4 blocks, and every IPv6
// address outside global unicast (or inside its Teredo, documentation and 6to4 blocks).
bool keep_local_ip(const boost::asio::ip::address& address);

// Which interfaces and local addresses gathering may use. Production always takes production(); tests that run
// peers on loopback pass loopback_for_tests() instead.
struct NetworkFilters {
  std::function<bool(std::string_view interface_name)> interface_filter;
  std::function<bool(const boost::asio::ip::address& local_address)> ip_filter;
  bool include_loopback = false;
  // Tests that need loss: true drops an outgoing datagram. Empty in production.
  std::function<bool(std::span<const std::uint8_t> datagram)> drop_outgoing;

  static NetworkFilters production();
  static NetworkFilters loopback_for_tests();
};

// The API object of one peer connection, running its transports and events on ex.
Result<std::shared_ptr<rtc::Api>> build_webrtc_api(boost::asio::any_io_executor ex,
                                                   const NetworkFilters& filters = NetworkFilters::production());

}  // namespace zv::rtc_session

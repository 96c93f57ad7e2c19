#include "core/ice/agent/pinhole_spray.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "core/net/non_routable.hpp"
#include "core/stun/stun.hpp"

namespace zv::ice {

using namespace boost::asio::experimental::awaitable_operators;

std::vector<std::uint16_t> predicted_ports(std::uint16_t peer_port) {
  std::vector<std::uint16_t> out;
  for (const int offset : kPortPredictionOffsets) {
    const int port = int{peer_port} + offset;
    if (port >= 1 && port <= 65535) out.push_back(static_cast<std::uint16_t>(port));
  }
  return out;
}

bool should_spray_symmetric_nat_pinholes(CandidatePair& pair) {
  if (pair.local->candidate_type() != CandidateType::ServerReflexive) return false;
  if (pair.remote->candidate_type() != CandidateType::ServerReflexive) return false;
  const auto ip = pair.remote->addr().ip;
  if (!ip.is_v4() || net::is_non_routable_peer_ip(ip)) return false;
  bool expected = false;
  return pair.pinholes_sprayed.compare_exchange_strong(expected, true);
}

boost::asio::awaitable<void> send_port_prediction_burst(net::DatagramConn& conn, std::span<const std::uint8_t> datagram,
                                                        net::SocketAddr peer) {
  // An IPv6 destination carries neither flow information nor the peer's scope.
  const auto ip =
      peer.ip.is_v6() ? boost::asio::ip::address(boost::asio::ip::address_v6(peer.ip.to_v6().to_bytes())) : peer.ip;
  for (const std::uint16_t port : predicted_ports(peer.port)) {
    (void)co_await conn.send_to(datagram, net::SocketAddr{ip, port});
  }
}

boost::asio::awaitable<void> spray_symmetric_nat_pinholes(std::shared_ptr<net::DatagramConn> conn, net::SocketAddr peer,
                                                          std::shared_ptr<runtime::Clock> clock) {
  if (!conn) co_return;
  auto message = stun::Message::build({stun::Method::Binding, stun::MessageClass::Indication},
                                      stun::new_transaction_id(), stun::Fingerprint{});
  if (!message) co_return;
  const std::vector<std::uint8_t> bytes(message->raw().begin(), message->raw().end());
  co_await (send_port_prediction_burst(*conn, bytes, peer) || clock->sleep_for(kSprayTimeLimit));
}

}  // namespace zv::ice

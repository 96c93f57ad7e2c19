#pragma once
// Reaching peers behind NATs that move their ports by small steps: pinhole spraying from a server-reflexive
// candidate's socket and the port-prediction burst both send one datagram to the ports around the peer's port.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/ice/candidate/candidate_pair.hpp"
#include "core/net/datagram_conn.hpp"
#include "core/runtime/clock.hpp"

namespace zv::ice {

// Added to the peer's port, in sending order: up to +8, then down to -4, then on up to +16.
inline constexpr std::array<int, 20> kPortPredictionOffsets = {1,  2,  3, 4,  5,  6,  7,  8,  -1, -2,
                                                               -3, -4, 9, 10, 11, 12, 13, 14, 15, 16};
// The time one spray may take for all its sends together.
inline constexpr runtime::Clock::Duration kSprayTimeLimit = std::chrono::milliseconds(500);

// The ports of kPortPredictionOffsets around `peer_port`, in order, leaving out those below 1 or above 65535.
std::vector<std::uint16_t> predicted_ports(std::uint16_t peer_port);

// True at most once per pair, for a pair of two server-reflexive candidates whose remote address is a routable
// IPv4 address; the pair's pinholes_sprayed flag is set in the same atomic step.
bool should_spray_symmetric_nat_pinholes(CandidatePair& pair);

// Sends `datagram` to every predicted port of `peer` (same address, IPv6 with flow information and scope 0), one
// send after the other; a failed send is ignored and the burst goes on.
boost::asio::awaitable<void> send_port_prediction_burst(net::DatagramConn& conn, std::span<const std::uint8_t> datagram,
                                                        net::SocketAddr peer);

// The spray task: one Binding indication with a fresh transaction id and FINGERPRINT, sent as a port-prediction
// burst from `conn` to around `peer` within kSprayTimeLimit on `clock`; what is left when the limit passes is
// dropped. Reports nothing.
boost::asio::awaitable<void> spray_symmetric_nat_pinholes(std::shared_ptr<net::DatagramConn> conn, net::SocketAddr peer,
                                                          std::shared_ptr<runtime::Clock> clock);

}  // namespace zv::ice

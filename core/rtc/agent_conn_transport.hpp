#pragma once
// The datagram path over an ICE agent's connection. The agent writes over whichever pair it has
// selected, now or after a later switch, so DTLS above it keeps its session across a switch.
#include <boost/asio/any_io_executor.hpp>

#include <memory>

#include "core/ice/agent/agent_transport.hpp"
#include "core/rtc/datagram_transport.hpp"

namespace zv::rtc {

// Sends and reads run as tasks on ex; a datagram that finds the send queue full is dropped, as a
// datagram path may.
std::shared_ptr<DatagramTransport> make_agent_conn_transport(std::shared_ptr<ice::AgentConn> conn,
                                                             boost::asio::any_io_executor ex);

}  // namespace zv::rtc

#pragma once
// The host side of session setup, and the session signaling of both roles: a dial from a client of the account
// ("session_incoming"), every received SDP ("rtc_sdp": signature check, pinning, the host's handling of the
// answer) and every received candidate ("rtc_ice_candidate"). Run by the dispatcher, one message at a time.
#include <boost/asio/awaitable.hpp>
#include <memory>

#include "core/messages/signaling_messages.hpp"

namespace zv::node {

struct NodeState;

// The reason a host gives while remote control is off.
inline constexpr const char* kRemoteControlOff = "被控端当前已关闭远程控制开关";

// Refuses while remote control is off; otherwise ends the served session, accepts, builds the host session
// (which sends the signed offer), applies what the caller sent early, and installs it. A repeated message for
// the served session accepts again and re-sends the offer, newly signed.
boost::asio::awaitable<void> on_session_incoming(std::shared_ptr<NodeState> node,
                                                 messages::server_to_client::SessionIncoming msg);

// Checks the SDP's signature against the sender's pinned key (pinning on first use); a failure ends the matching
// session with "e2ee_verification_failed". An SDP from a device other than the session's peer is dropped.
// A valid answer goes to the host session, a valid offer to the client session; early ones are kept.
boost::asio::awaitable<void> on_rtc_sdp(std::shared_ptr<NodeState> node, messages::server_to_client::RtcSdp msg);

// Adds the candidate to the session of its id when it comes from the session's peer; keeps it when that
// session is not built yet.
boost::asio::awaitable<void> on_rtc_ice_candidate(std::shared_ptr<NodeState> node,
                                                  messages::server_to_client::RtcIceCandidate msg);

}  // namespace zv::node

#pragma once
// The caller's side of session setup: the host accepted ("session_ready"), so the client session is built,
// given what arrived early and installed; and the host's signed offer, which the client session answers.
#include <boost/asio/awaitable.hpp>
#include <memory>

#include "core/messages/signaling_messages.hpp"

namespace zv::node {

struct NodeState;

// Builds and installs the client session of the message; a repeated message for the installed session re-sends
// its signed answer.
boost::asio::awaitable<void> on_session_ready(std::shared_ptr<NodeState> node,
                                              messages::server_to_client::SessionReady msg);

// An offer whose signature has been checked: answered by the installed session when it comes from its host,
// kept for a session not built yet, dropped from anyone else.
boost::asio::awaitable<void> on_verified_offer(std::shared_ptr<NodeState> node, messages::server_to_client::RtcSdp msg);

}  // namespace zv::node

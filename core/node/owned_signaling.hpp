#pragma once
// The signaling WebSocket that the core opens and keeps by itself: the URL it derives from the server address,
// the reconnect loop (one per ZVNode::connect_signaling) and its back-off. Registration, dispatch and the outbox
// are the same as for the link over the application's socket.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "core/node/presence_spec.hpp"
#include "core/runtime/close_token.hpp"

namespace zv::node {

struct NodeState;

inline constexpr auto kOwnedPingPeriod = std::chrono::seconds(10);
// An attempt ends when no frame arrived for this long while it waited for one.
inline constexpr auto kOwnedReadLimit = std::chrono::seconds(28);
inline constexpr auto kReconnectFirstDelay = std::chrono::seconds(3);
inline constexpr auto kReconnectMaxDelay = std::chrono::seconds(60);

// Slot 0 texts of the core-owned connection.
inline constexpr std::string_view kReconnectingPrefix = "信令重连中: ";
inline constexpr std::string_view kStoppedText = "disconnected";
// The server refused the access token (HTTP 401 at the upgrade): retrying cannot help, the loop ends.
inline constexpr std::string_view kUnauthorizedText = "ws_unauthorized";

// The WebSocket URL of a server address: trimmed; "https://" becomes "wss://", "http://" "ws://", "ws://" and
// "wss://" stay (schemes in any letter case, written lower-case); anything else gets "wss://" in front. Trailing
// "/" are removed and "/ws/device" appended unless the address already ends with it.
std::string signaling_url(std::string_view server);

// The wait before the next attempt after `failures` attempts in a row that never connected (1 for the first):
// 3 s doubling up to 60 s, plus up to a quarter of that drawn from random.
std::chrono::milliseconds reconnect_delay(int failures, std::uint64_t random);

struct OwnedConnection {
  std::string url;
  std::string token;
  PresenceSpec spec;
  // Tells this connection's attempts from those of a later connect_signaling.
  std::uint64_t generation = 0;
};

// Connects, registers and reads until stop closes, reconnecting after every failure; reports each failure and the
// stop through slot 0. The stop is a token rather than an abort because the loop answers it with that report.
boost::asio::awaitable<void> run_signaling_reconnect_loop(OwnedConnection connection, runtime::CloseToken stop,
                                                          std::shared_ptr<NodeState> node);

}  // namespace zv::node

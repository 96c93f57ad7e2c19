#include "core/node/owned_signaling.hpp"

#include <algorithm>
#include <atomic>
#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include "core/messages/signaling_messages.hpp"
#include "core/node/dispatch.hpp"
#include "core/node/node_state.hpp"
#include "core/node/signaling_link.hpp"
#include "core/node/websocket_client.hpp"
#include "core/runtime/oneshot.hpp"
#include "core/runtime/random.hpp"
#include "core/runtime/text.hpp"

namespace zv::node {
namespace {

namespace c2s = messages::client_to_server;
using namespace boost::asio::experimental::awaitable_operators;

constexpr std::string_view kDevicePath = "/ws/device";

// How one attempt ended. Every attempt ends with an error: a healthy connection only ends by a stop.
struct AttemptEnd {
  std::string error;
  bool connected = false;  // the handshake went through
  bool unauthorized = false;
};

// The read limit of one attempt: the reader marks the start of each wait, control frames mark themselves, and
// a dispatch in progress does not count.
struct ReadWatch {
  std::atomic<std::int64_t> mark_ms{0};
  std::atomic<bool> reading{false};
  std::atomic<bool> expired{false};
};

boost::asio::awaitable<void> watch_reads(std::shared_ptr<ReadWatch> watch, std::shared_ptr<WebSocketConnection> socket,
                                         std::shared_ptr<runtime::Clock> clock) {
  const std::int64_t limit_ms = std::chrono::milliseconds(kOwnedReadLimit).count();
  for (;;) {
    std::int64_t wait_ms = limit_ms;
    if (watch->reading.load()) {
      const std::int64_t waited = monotonic_millis(*clock) - watch->mark_ms.load();
      if (waited >= limit_ms) {
        watch->expired = true;
        socket->close();
        co_return;
      }
      wait_ms = limit_ms - waited;
    }
    co_await clock->sleep_for(std::chrono::milliseconds(wait_ms));
  }
}

// Writes every message of the attempt's channel as one text frame and a ping every 10 s; ends at the first
// failed write or when the channel ends. The read loop's limit stands in for a liveness check.
boost::asio::awaitable<void> run_socket_writer(runtime::Receiver<OutboundMessage> outgoing,
                                               std::shared_ptr<WebSocketConnection> socket,
                                               std::shared_ptr<runtime::Clock> clock) {
  runtime::Interval ticks(clock, kOwnedPingPeriod);
  ticks.consume();  // the first tick is due at once; the first ping comes one period later
  for (;;) {
    const std::variant<bool, std::monostate> woke = co_await (outgoing.ready() || ticks.ready());
    if (woke.index() == 0) {
      auto out = outgoing.try_recv();
      if (!out) co_return;
      const Status sent = co_await socket->send_text(messages::encode_client_msg(out->msg));
      if (!sent) co_return;  // an unused `written` lets the send pump offer the message to the next link
      if (out->written) out->written->send(true);
      continue;
    }
    ticks.consume();
    const Status sent = co_await socket->send_text(messages::encode_client_msg(c2s::Ping{clock->wall_millis()}));
    if (!sent) co_return;
  }
}

// What an attempt leaves behind, however it ends (an error, or the stop aborting it): its helper tasks stop, the
// outbox forgets its channel unless a newer link took the outbox over, and the socket closes.
struct AttemptCleanup {
  runtime::TaskHandle writer;
  runtime::TaskHandle watchdog;
  std::shared_ptr<SignalingOutbox> outbox;
  std::uint64_t link_id;
  std::shared_ptr<WebSocketConnection> socket;
  ~AttemptCleanup() {
    outbox->clear_if(link_id);
    writer.abort();
    watchdog.abort();
    socket->close();
  }
};

// Under the link lock: whether this connection is still the node's core-owned connection. A stop empties the
// stop slot; a later connect_signaling moves the generation on.
bool still_current(NodeState& node, std::uint64_t generation) {
  bool has_stop = false;
  node.core_link_stop.update([&](const std::optional<runtime::CloseToken>& stop) { has_stop = stop.has_value(); });
  return has_stop && node.core_link_generation.load() == generation;
}

boost::asio::awaitable<AttemptEnd> run_signaling_socket(OwnedConnection connection, std::shared_ptr<NodeState> node) {
  auto url = parse_websocket_url(connection.url);
  if (!url) co_return AttemptEnd{url.error().message};
  if (!is_header_value(connection.token)) {
    co_return AttemptEnd{"the access token holds a character that a header value may not hold"};
  }
  WebSocketConnection::Headers headers = {{"Authorization", "Bearer " + connection.token},
                                          {"X-Device-ID", connection.spec.device_id.to_string()}};
  WebSocketSettings settings;
  settings.ca_file = node->tls_ca_file;
  auto connected = co_await WebSocketConnection::connect(std::move(*url), std::move(headers), std::move(settings));
  if (!connected) {
    AttemptEnd end{"failed to connect WebSocket: " + connected.error().message};
    end.unauthorized = connected.error().http_status == 401;
    co_return end;
  }
  std::shared_ptr<WebSocketConnection> socket = std::move(*connected);

  // The registration is queued before the channel is published, so it is always the first frame. The attempt
  // keeps a sender of its own: the channel lives as long as the attempt, whoever empties the outbox.
  auto [link_tx, link_rx] = runtime::unbounded_channel<OutboundMessage>();
  link_tx.send(OutboundMessage{presence_registration(*node, connection.spec), std::nullopt});
  const std::uint64_t link_id = node->next_link_id.fetch_add(1);
  bool published = false;
  {
    std::lock_guard change(node->link_change);
    if (still_current(*node, connection.generation)) {
      node->outbox->publish(link_id, link_tx);
      published = true;
    }
  }
  if (!published) co_return AttemptEnd{"stopped", true};

  const auto executor = co_await boost::asio::this_coro::executor;
  auto watch = std::make_shared<ReadWatch>();
  std::shared_ptr<runtime::Clock> clock = node->clock;
  socket->on_control_frame([watch, clock] { watch->mark_ms = monotonic_millis(*clock); });
  // Both helpers share the socket, so they run on this attempt's strand.
  AttemptCleanup cleanup{
      runtime::spawn(executor, run_socket_writer(std::move(link_rx), socket, clock), "signaling_socket_writer"),
      runtime::spawn(executor, watch_reads(watch, socket, clock), "signaling_read_limit"), node->outbox, link_id,
      socket};

  for (;;) {
    watch->mark_ms = monotonic_millis(*clock);
    watch->reading = true;
    auto frame = co_await socket->read();
    watch->reading = false;
    if (!frame) {
      if (watch->expired || frame.error().end_of_stream) co_return AttemptEnd{"signaling socket closed", true};
      co_return AttemptEnd{frame.error().message, true};
    }
    if (!frame->text) continue;
    auto msg = messages::decode_server_msg(frame->payload);
    if (!msg) continue;
    co_await handle_server_message(node, std::move(*msg));
  }
}

boost::asio::awaitable<void> run_attempt(OwnedConnection connection, std::shared_ptr<NodeState> node,
                                         runtime::OneshotSender<AttemptEnd> done) {
  AttemptEnd end = co_await run_signaling_socket(std::move(connection), std::move(node));
  done.send(std::move(end));
}

}  // namespace

std::string signaling_url(std::string_view server) {
  const std::string_view address = text::trim(server);
  const std::string lower = text::ascii_lower(address);
  std::string url;
  if (lower.starts_with("https://")) {
    url = "wss://" + std::string(address.substr(8));
  } else if (lower.starts_with("http://")) {
    url = "ws://" + std::string(address.substr(7));
  } else if (lower.starts_with("wss://")) {
    url = "wss://" + std::string(address.substr(6));
  } else if (lower.starts_with("ws://")) {
    url = "ws://" + std::string(address.substr(5));
  } else {
    url = "wss://" + std::string(address);
  }
  while (!url.empty() && url.back() == '/') url.pop_back();
  if (!url.ends_with(kDevicePath)) url += kDevicePath;
  return url;
}

std::chrono::milliseconds reconnect_delay(int failures, std::uint64_t random) {
  const int doublings = std::clamp(failures - 1, 0, 5);
  const auto base = std::min<std::chrono::milliseconds>(kReconnectFirstDelay * (1 << doublings), kReconnectMaxDelay);
  const auto spread = static_cast<std::uint64_t>(base.count() / 4) + 1;
  return base + std::chrono::milliseconds(random % spread);
}

boost::asio::awaitable<void> run_signaling_reconnect_loop(OwnedConnection connection, runtime::CloseToken stop,
                                                          std::shared_ptr<NodeState> node) {
  int failures = 0;
  for (;;) {
    auto [done_tx, done_rx] = runtime::oneshot<AttemptEnd>();
    runtime::TaskHandle attempt = node->spawn(run_attempt(connection, node, std::move(done_tx)), "signaling_socket");
    co_await (stop.wait() || done_rx.ready());
    // An attempt that ended because of the stop may win the race: the token is closed by then.
    if (stop.is_closed()) {
      // Dropping the attempt closes its socket; its helpers end with it.
      attempt.abort();
      node->events->on_signaling_state(false, kStoppedText);
      co_return;
    }
    const AttemptEnd end = done_rx.try_recv().value_or(AttemptEnd{"signaling socket closed"});
    if (end.unauthorized) {
      node->events->on_signaling_state(false, kUnauthorizedText);
      co_return;
    }
    node->events->on_signaling_state(false, std::string(kReconnectingPrefix) + end.error);
    failures = end.connected ? 1 : failures + 1;
    co_await (stop.wait() || node->clock->sleep_for(reconnect_delay(failures, random::u64())));
    if (stop.is_closed()) {
      node->events->on_signaling_state(false, kStoppedText);
      co_return;
    }
  }
}

}  // namespace zv::node

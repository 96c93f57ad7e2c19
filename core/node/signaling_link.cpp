#include "core/node/signaling_link.hpp"

#include <chrono>
#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "core/node/dispatch.hpp"
#include "core/node/event_callback.hpp"
#include "core/node/node_state.hpp"
#include "core/runtime/trace.hpp"

namespace zv::node {

using messages::ClientToServerMsg;
namespace c2s = messages::client_to_server;

std::int64_t monotonic_millis(const runtime::Clock& clock) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic().time_since_epoch()).count();
}

boost::asio::awaitable<void> run_heartbeat(runtime::Receiver<OutboundMessage> outgoing,
                                           std::shared_ptr<CoreEventCallback> events,
                                           std::shared_ptr<std::atomic<std::int64_t>> last_inbound,
                                           std::shared_ptr<SignalingOutbox> outbox, std::uint64_t link_id,
                                           std::shared_ptr<runtime::Clock> clock, std::shared_ptr<LinkGate> gate) {
  using namespace boost::asio::experimental::awaitable_operators;
  runtime::Interval ticks(clock, kHeartbeatPeriod);
  ticks.consume();  // the first tick is due at once; the first ping comes one period later
  auto write = [&](const ClientToServerMsg& msg) {
    return gate->pass([&] { events->on_ws_outbound_text(messages::encode_client_msg(msg)); });
  };
  for (;;) {
    const std::variant<bool, std::monostate> woke = co_await (outgoing.ready() || ticks.ready());
    if (woke.index() == 0) {
      auto out = outgoing.try_recv();
      if (!out) break;  // every sending end is gone
      if (!write(out->msg)) break;  // replaced: an unused `written` passes the message on to the next link
      if (out->written) out->written->send(true);
      continue;
    }
    ticks.consume();
    const std::int64_t silent =
        std::max<std::int64_t>(0, monotonic_millis(*clock) - last_inbound->load(std::memory_order_relaxed));
    if (silent <= kHeartbeatSilenceMs) {
      if (!write(c2s::Ping{clock->wall_millis()})) break;
      continue;
    }
    outbox->clear_if(link_id);
    (void)gate->pass([&] { events->on_signaling_state(false, "ws_heartbeat_timeout"); });
    break;
  }
}

boost::asio::awaitable<void> run_server_message_loop(runtime::Receiver<std::string> frames,
                                                     std::shared_ptr<std::atomic<std::int64_t>> last_inbound,
                                                     std::shared_ptr<NodeState> node) {
  for (;;) {
    auto frame = co_await frames.recv();
    if (!frame) co_return;
    // Every frame is a sign of life, whatever it holds.
    last_inbound->store(monotonic_millis(*node->clock), std::memory_order_relaxed);
    auto msg = messages::decode_server_msg(*frame);
    if (!msg) continue;
    co_await handle_server_message(node, std::move(*msg));
  }
}

boost::asio::awaitable<void> send_signaling(runtime::Receiver<ClientToServerMsg> queue,
                                            std::shared_ptr<SignalingOutbox> outbox,
                                            std::shared_ptr<runtime::Clock> clock) {
  using namespace boost::asio::experimental::awaitable_operators;
  for (;;) {
    auto msg = co_await queue.recv();
    if (!msg) co_return;
    const auto deadline = clock->monotonic() + kSendTries * kSendRetryGap;
    bool delivered = false;
    bool stalled = false;
    for (int attempt = 0; attempt < kSendTries && !delivered && !stalled; ++attempt) {
      if (auto link = outbox->current()) {
        auto [written_tx, written_rx] = runtime::oneshot<bool>();
        if (link->send(OutboundMessage{*msg, std::move(written_tx)})) {
          link.reset();  // a link that ends must not be kept alive by the wait below
          const auto written = co_await (written_rx.recv() || clock->sleep_until(deadline));
          delivered = written.index() == 0 && std::get<0>(written).has_value();
          stalled = written.index() == 1;
        }
      }
      if (!delivered && !stalled) co_await clock->sleep_for(kSendRetryGap);
    }
    if (!delivered) runtime::trace::debug("node", "Dropped signaling message after 3.6s WS reconnect wait");
  }
}

c2s::RegisterPresence presence_registration(const NodeState& node, const PresenceSpec& spec) {
  c2s::RegisterPresence hello;
  hello.device_id = spec.device_id;
  hello.device_name = spec.device_name;
  hello.platform = spec.platform;
  hello.role = spec.role;
  hello.os_version = spec.os_version;
  hello.screen_width = spec.screen_width;
  hello.screen_height = spec.screen_height;
  hello.max_fps = spec.max_fps;
  hello.identity_pubkey = node.identity->public_key_b64();
  hello.app_version = node.app_version.get();
  const DeviceEnvironment env = node.environment.get();
  hello.hardware_model = env.hardware_model;
  hello.hardware_identifier = env.hardware_identifier;
  hello.chip_name = env.chip_name;
  hello.os_build = env.os_build;
  hello.network_env = env.network_env;
  return hello;
}

}  // namespace zv::node

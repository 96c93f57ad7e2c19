#include "core/node/node.hpp"

#include <chrono>
#include <future>
#include <utility>
#include <vector>

#include "core/node/rtc_media_factory.hpp"
#include "core/node/rtc_tunnels.hpp"
#include "core/node/signaling_link.hpp"
#include "core/runtime/text.hpp"
#include "core/runtime/trace.hpp"

namespace zv::node {
namespace {

constexpr std::size_t kAppVersionChars = 48;
// How long a node that goes waits for its live sessions to close before it stops the runtime under them.
constexpr auto kSessionCloseLimit = std::chrono::seconds(2);

// The rule of every device-environment text: trimmed, without control characters, cut to limit; empty keeps
// what was stored.
void apply_environment_text(std::string& stored, std::string_view text, std::size_t limit) {
  const std::string cleaned = text::strip_controls(text::trim(text));
  const std::string_view cut = text::take_chars(cleaned, limit);
  if (!cut.empty()) stored.assign(cut);
}

// Closes the sessions, then says so; an aborted close breaks the promise, which says so too.
boost::asio::awaitable<void> close_sessions(std::shared_ptr<HostPeerSession> host,
                                            std::shared_ptr<ClientPeerSession> client,
                                            std::shared_ptr<std::promise<void>> done) {
  if (host) host->close();
  if (client) co_await client->close();
  done->set_value();
}

// Takes the live sessions out of their slots and closes them on the runtime, waiting a short while for it.
void close_live_sessions(NodeState& node, const runtime::Runtime& runtime) {
  auto host = node.host_session.take();
  auto client = node.client_session.take();
  if (!host && !client) return;
  auto done = std::make_shared<std::promise<void>>();
  auto closed = done->get_future();
  node.spawn(close_sessions(std::move(host), std::move(client), std::move(done)), "close_sessions_at_stop");
  // On one of its own workers the runtime cannot wait for itself: its shutdown lets the close run out.
  if (!runtime.on_worker_thread()) (void)closed.wait_for(kSessionCloseLimit);
}

}  // namespace

Result<std::unique_ptr<ZVNode>> ZVNode::create(std::shared_ptr<CoreEventCallback> events, NodeOptions options) {
  auto runtime = runtime::Runtime::create(kWorkerThreads, kWorkerName);
  if (!runtime) return std::unexpected(runtime.error());
  HttpClientSettings http_settings;
  http_settings.ca_file = options.tls_ca_file;
  auto http = HttpClient::create(std::move(http_settings));
  if (!http) return std::unexpected(http.error());
  auto identity = e2ee::DeviceIdentity::new_random();
  if (!identity) return std::unexpected(identity.error());

  std::unique_ptr<ZVNode> node(new ZVNode());
  node->runtime_ = std::move(*runtime);
  auto [send_tx, send_rx] = runtime::unbounded_channel<messages::ClientToServerMsg>();
  auto [input_tx, input_rx] = runtime::unbounded_channel<ClientInputCmd>();
  auto state = std::make_shared<NodeState>(std::move(send_tx), std::move(input_tx));
  state->clock = std::move(options.clock);
  state->runtime = node->runtime_.get();
  state->events = std::move(events);
  state->http = std::move(*http);
  state->tls_ca_file = std::move(options.tls_ca_file);
  state->identity = std::move(*identity);
  state->e2ee = e2ee::RpcE2eeManager::create(state->identity, state->clock);
  if (options.peer_rpc.make_tunnel_manager) {
    state->tunnels = options.peer_rpc.make_tunnel_manager(state->host_enabled, state->identity);
  } else if (options.rtc_tunnels) {
    state->tunnels = rtc_tunnel_manager(state, options.media_filters, options.default_stun_urls);
  }

  // Without one of the caller's, sessions are made of real peer connections.
  state->media = options.media ? std::move(options.media) : rtc_media_factory(state, options.media_filters, options.default_stun_urls);
  node->state_ = state;

  state->spawn(send_signaling(std::move(send_rx), state->outbox, state->clock), "send_signaling");
  state->spawn(run_client_input_pump(std::move(input_rx)), "client_input_pump");
  return node;
}

ZVNode::~ZVNode() {
  // What is live closes while the runtime still runs the closes; then the runtime goes, before the fields: its
  // tasks hold the fields and its threads raise the callbacks.
  state_->stopping = true;
  if (state_->tunnels) state_->tunnels->close_all();
  close_live_sessions(*state_, *runtime_);
  if (auto stopped = runtime_->shutdown(); !stopped) {
    runtime::trace::warn("node", "node released on its own runtime thread", {{"error", stopped.error().message}});
  }
  state_->frame_order.forget_all();
}

void ZVNode::set_app_version(std::string_view version) {
  state_->app_version.set(std::string(text::take_chars(text::trim(version), kAppVersionChars)));
}

void ZVNode::set_device_environment(std::string_view hardware_model, std::string_view hardware_identifier,
                                    std::string_view chip_name, std::string_view os_build,
                                    std::string_view network_env) {
  auto& guarded = state_->environment;
  // One read-modify-write under the environment's own lock: the five texts change together.
  guarded.update([&](DeviceEnvironment& env) {
    apply_environment_text(env.hardware_model, hardware_model, 96);
    apply_environment_text(env.hardware_identifier, hardware_identifier, 64);
    apply_environment_text(env.chip_name, chip_name, 64);
    apply_environment_text(env.os_build, os_build, 48);
    apply_environment_text(env.network_env, network_env, 64);
  });
}

Result<std::string> ZVNode::set_identity_seed(std::string_view seed_b64, std::string_view pinned_keys_json) {
  auto applied = state_->identity->set_seed_and_pins(seed_b64, pinned_keys_json);
  if (!applied) return std::unexpected(applied.error());
  return std::move(applied->public_key);
}

void ZVNode::clear_pinned_peer(const Uuid& device_id) {
  state_->identity->clear_pinned_peer(device_id);
  state_->e2ee->clear_peer(device_id);
}

std::optional<Uuid> ZVNode::current_local_device_id() const { return state_->local_device_id(); }

}  // namespace zv::node

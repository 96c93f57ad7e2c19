#include "core/rpc/p2p_rpc/rpc_calls.hpp"

#include <array>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include "core/rpc/p2p_rpc/rpc_chunks.hpp"
#include "core/runtime/task.hpp"
#include "core/runtime/trace.hpp"

namespace zv::p2p_rpc {
namespace {

constexpr std::string_view kModule = "p2p_rpc";

// Runs on the binding's executor, after the frame left the assembler.
void dispatch(const RpcChannelBinding& b, const std::shared_ptr<DataChannel>& channel, P2pRpcFrame frame) {
  const std::string_view request_id = std::visit([](const auto& f) -> std::string_view { return f.request_id; }, frame);
  if (!is_acceptable_request_id(request_id)) {
    runtime::trace::warn(kModule, "Dropped p2p rpc frame with an over-long request id",
                         {{"peer_id", b.peer.to_string()}, {"length", std::to_string(request_id.size())}});
    return;
  }
  if (auto* reply = std::get_if<RpcReply>(&frame)) {
    if (!reply->from_device_id.is_nil() && reply->from_device_id != b.peer) {
      runtime::trace::warn(kModule, "Dropped p2p rpc reply claiming another device",
                           {{"peer_id", b.peer.to_string()}, {"req_id", runtime::trace::received(reply->request_id)}});
      return;
    }
    b.events->on_peer_rpc_result(b.peer.to_string(), reply->request_id, reply->ok, reply->payload_json);
    return;
  }
  auto& request = std::get<RpcRequest>(frame);
  if (request.from_device_id != b.peer) {
    runtime::trace::warn(kModule, "Dropped p2p rpc request claiming another device",
                         {{"peer_id", b.peer.to_string()}, {"req_id", runtime::trace::received(request.request_id)}});
    return;
  }
  if (!is_passive_event_method(request.method) && b.host_guard && !b.host_guard->load()) {
    if (channel->state() != DataChannelState::Open) return;
    P2pRpcFrame refusal = RpcReply{Uuid{}, request.request_id, false, std::string(kRemoteControlOffPayload)};
    runtime::spawn(
        b.executor,
        [](std::shared_ptr<DataChannel> channel, std::shared_ptr<runtime::Clock> clock,
           P2pRpcFrame refusal) -> boost::asio::awaitable<void> {
          // A refusal that cannot be sent is dropped; the caller runs into its own time-out.
          (void)co_await send_frame(*channel, refusal, *clock);
        }(channel, b.clock, std::move(refusal)),
        "p2p rpc refusal");
    return;
  }
  b.events->on_peer_rpc_request(request.from_device_id.to_string(), request.from_device_name, request.request_id,
                                request.method, request.payload_json);
}

}  // namespace

bool is_passive_event_method(std::string_view method) {
  static constexpr std::array<std::string_view, 4> kPassive = {"screen.lock_state", "live_activity.update",
                                                               "window.state_changed", "settings.voice_updated"};
  for (std::string_view passive : kPassive) {
    if (method == passive) return true;
  }
  return false;
}

void attach_rpc_dc_handlers(RpcChannelBinding binding) {
  // The handler holds the channel only weakly: the channel owns the handler.
  auto channel = std::exchange(binding.channel, nullptr);
  std::weak_ptr<DataChannel> weak_channel = channel;
  // The channel's messages are assembled, read and handled one after the other in the order they arrived (the
  // pieces of an upload are stored in that order), on a strand of their own: the connection's strand, which
  // delivers them, goes straight back to its packets instead of reading frames of megabytes.
  binding.executor = boost::asio::make_strand(binding.executor);
  auto shared = std::make_shared<const RpcChannelBinding>(std::move(binding));
  auto assembler = std::make_shared<RpcChunkAssembler>();
  channel->on_message([assembler, shared, weak_channel](std::vector<std::uint8_t> message) {
    if (shared->last_activity) shared->last_activity->store(static_cast<std::uint64_t>(shared->clock->wall_millis()));
    boost::asio::post(shared->executor, [assembler, shared, weak_channel, message = std::move(message)]() mutable {
      auto text = assembler->push_chunk(std::move(message), shared->clock->monotonic());
      if (!text) return;
      auto frame = read_rpc_frame(*text);
      if (!frame) return;
      if (auto channel = weak_channel.lock()) dispatch(*shared, channel, std::move(*frame));
    });
  });
}

boost::asio::awaitable<Status> send_frame(DataChannel& channel, const P2pRpcFrame& frame, runtime::Clock& clock) {
  if (channel.state() != DataChannelState::Open) co_return fail("p2p rpc data channel not open");
  auto chunks = encode_rpc_chunks(frame);
  if (!chunks) co_return std::unexpected(chunks.error());
  for (const auto& chunk : *chunks) {
    for (auto waited = std::chrono::milliseconds::zero(); channel.buffered_amount() > kHighWaterMark;
         waited += kBackpressurePause) {
      if (channel.state() != DataChannelState::Open || waited >= kBackpressureBudget) {
        co_return fail("p2p rpc backpressure stall");
      }
      co_await clock.sleep_for(kBackpressurePause);
    }
    if (auto sent = channel.send(chunk); !sent) co_return sent;
  }
  co_return Status{};
}

}  // namespace zv::p2p_rpc

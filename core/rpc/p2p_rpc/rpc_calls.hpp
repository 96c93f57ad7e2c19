#pragma once
// Peer RPC calls on a "zv-rpc" data channel: attach_rpc_dc_handlers turns the channel's messages into calls
// of the node's peer-request and peer-result callbacks (with the remote-control gate on requests), and
// send_frame puts one frame on the channel with backpressure.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/rpc/p2p_rpc/data_channel.hpp"
#include "core/rpc/p2p_rpc/rpc_frame.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/error.hpp"
#include "core/runtime/uuid.hpp"

namespace zv::p2p_rpc {

inline constexpr std::uint64_t kHighWaterMark = 524288;
inline constexpr std::chrono::milliseconds kBackpressurePause{2};
inline constexpr std::chrono::milliseconds kBackpressureBudget{5000};
// The reply to a request that arrives while remote control is off.
inline constexpr std::string_view kRemoteControlOffPayload = R"({"error":"对方电脑当前已关闭「允许远控」开关"})";

// Methods a peer may call even while remote control is off (exact comparison).
bool is_passive_event_method(std::string_view method);

// The node's callback slots for calls and replies that arrive on a data channel. Called from worker threads.
class RpcEventSink {
 public:
  virtual ~RpcEventSink() = default;
  virtual void on_peer_rpc_request(std::string_view from_device_id, std::string_view from_device_name,
                                   std::string_view request_id, std::string_view method,
                                   std::string_view payload_json) = 0;
  virtual void on_peer_rpc_result(std::string_view from_device_id, std::string_view request_id, bool ok,
                                  std::string_view payload_json) = 0;
};

struct RpcChannelBinding {
  std::shared_ptr<DataChannel> channel;
  std::shared_ptr<RpcEventSink> events;
  // The device the channel is authenticated to (by its signed SDP). A frame that claims to come from any
  // other device is dropped; a reply from the nil id (a remote-control refusal) is taken as the peer's.
  Uuid peer;
  // Set to the wall time in ms on every received message, when given.
  std::shared_ptr<std::atomic<std::uint64_t>> last_activity;
  // Requests other than the passive event methods are refused while this reads false, when given.
  std::shared_ptr<std::atomic<bool>> host_guard;
  // Where the callbacks and refusal replies run: on a strand of it, in the order the frames arrived.
  boost::asio::any_io_executor executor;
  std::shared_ptr<runtime::Clock> clock = runtime::system_clock();
};

// Creates the channel's assembler and registers its message handler.
void attach_rpc_dc_handlers(RpcChannelBinding binding);

// Sends `frame` as chunks, each after the buffered amount has fallen to 512 KiB or less. Errors:
// "p2p rpc data channel not open", "p2p rpc backpressure stall" (5 s of waiting for one chunk, or the
// channel closed meanwhile), the encoder's errors and the channel's send error.
boost::asio::awaitable<Status> send_frame(DataChannel& channel, const P2pRpcFrame& frame, runtime::Clock& clock);

}  // namespace zv::p2p_rpc

#pragma once
// Peer RPC in the node: the path of every outgoing call and reply (an open "zv-rpc" data channel to the peer, else
// sealed end to end over the signaling server), what the server's peer-RPC messages do, and the handlers that
// data channels of media sessions and tunnels use to carry calls.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "core/messages/signaling_messages.hpp"
#include "core/rpc/p2p_rpc/data_channel.hpp"
#include "core/runtime/error.hpp"
#include "core/runtime/uuid.hpp"

namespace zv::node {

struct NodeState;

inline constexpr std::string_view kTunnelSignalMethod = "__zv.p2p.sig";
inline constexpr std::string_view kTunnelSignalRequestPrefix = "p2psig-";
// How long a file transfer without a media session waits for a tunnel before it goes over the server.
inline constexpr std::chrono::milliseconds kFileTransferTunnelWait{900};

// Payloads the node writes itself.
inline constexpr std::string_view kNoE2eeChannelPayload = R"({"error":"端到端加密通道尚未就绪，请重试"})";
inline constexpr std::string_view kLinkClosedPayload = R"({"error":"信令连接已断开"})";
inline constexpr std::string_view kUnsealedRefusedPayload =
    R"({"error":"端到端安全校验失败：请将两端 ZVRemote 更新至最新版本"})";

// Methods whose names begin with "fs.upload" or "fs.download".
bool is_file_transfer_method(std::string_view method);

// The object {"error": message}.
std::string error_payload(std::string_view message);

// The open "zv-rpc" channel to device: the active client session's when its host is device, else the active host
// session's when its caller is device (neither while relayed), else an open tunnel's; null when there is none.
std::shared_ptr<p2p_rpc::DataChannel> rpc_channel_for_peer(NodeState& node, const Uuid& device);

// A call to target: on the channel when there is one, else sealed over the server (after a key exchange when
// needed), starting a tunnel for later calls. Succeeds once the call is sent or handed to a task; the answer, or a
// failure found later, arrives through slot 5. Errors: "信令尚未连接", "本地设备尚未初始化" and sealing errors.
Status send_peer_rpc(const std::shared_ptr<NodeState>& node, const Uuid& target, std::string request_id,
                     std::string method, std::string payload);
// The answer to target's request, by the same paths; a sealed request's answer is sealed on the channel the request
// came on. Errors as send_peer_rpc.
Status reply_peer_rpc(const std::shared_ptr<NodeState>& node, const Uuid& target, std::string request_id, bool ok,
                      std::string payload);

// The server's peer-RPC messages, inside the dispatcher.
boost::asio::awaitable<void> on_peer_rpc_incoming(std::shared_ptr<NodeState> node,
                                                  messages::server_to_client::PeerRpcIncoming msg);
void on_peer_rpc_result(const std::shared_ptr<NodeState>& node, const messages::server_to_client::PeerRpcResult& msg);

// Lets channel carry peer-RPC calls with peer, the device its signed SDP authenticated: requests (gated by the
// remote-control switch, a repeated request id answered at most once) reach slot 4, replies slot 5. The media
// sessions and the tunnels attach each "zv-rpc" channel with it. last_activity, when given, takes the wall time in
// ms of every received message.
void attach_rpc_channel(const std::shared_ptr<NodeState>& node, std::shared_ptr<p2p_rpc::DataChannel> channel,
                        const Uuid& peer, std::shared_ptr<std::atomic<std::uint64_t>> last_activity = nullptr);

}  // namespace zv::node

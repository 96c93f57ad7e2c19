#pragma once
// The frame of one peer RPC call or reply on a data channel, a JSON object tagged by "kind". Frames on a
// data channel are not wrapped in the end-to-end envelope: the channel's DTLS already protects them.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/runtime/error.hpp"
#include "core/runtime/uuid.hpp"

namespace zv::p2p_rpc {

// The longest request id taken from a peer or the server, and sent to one, on either road. The application's
// ids are UUIDs (36 bytes) and the node's own ones 39; the bound keeps small what a peer's ids can make a node
// remember.
inline constexpr std::size_t kMaxRequestIdBytes = 128;
constexpr bool is_acceptable_request_id(std::string_view id) { return id.size() <= kMaxRequestIdBytes; }

struct RpcRequest {
  Uuid from_device_id;
  std::string from_device_name;
  std::string request_id;
  std::string method;
  std::string payload_json;

  friend bool operator==(const RpcRequest&, const RpcRequest&) = default;
};

struct RpcReply {
  Uuid from_device_id;
  std::string request_id;
  bool ok = false;
  std::string payload_json;

  friend bool operator==(const RpcReply&, const RpcReply&) = default;
};

// "kind" "request" or "reply".
using P2pRpcFrame = std::variant<RpcRequest, RpcReply>;

// Compact JSON, "kind" first, then the fields in declaration order.
std::string write_rpc_frame(const P2pRpcFrame& frame);
// Strict: "kind" anywhere, unknown keys ignored; a missing field, a repeated key, another "kind" or
// anything but blanks after the object are refused.
Result<P2pRpcFrame> read_rpc_frame(std::span<const std::uint8_t> text);

// The frame's chunks, ready to send (the frame takes the next process-wide message id). Errors:
// "empty rpc frame", "rpc frame exceeds 12 MB limit".
Result<std::vector<std::vector<std::uint8_t>>> encode_rpc_chunks(const P2pRpcFrame& frame);

}  // namespace zv::p2p_rpc

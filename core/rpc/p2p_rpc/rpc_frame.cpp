#include "core/rpc/p2p_rpc/rpc_frame.hpp"

#include "core/messages/json_record.hpp"
#include "core/rpc/p2p_rpc/rpc_chunks.hpp"

namespace zv::p2p_rpc {

constexpr auto json_descriptor(messages::json::Tag<RpcRequest>) {
  using namespace messages::json;
  return record<RpcRequest>("Request", field("from_device_id", &RpcRequest::from_device_id),
                            field("from_device_name", &RpcRequest::from_device_name),
                            field("request_id", &RpcRequest::request_id), field("method", &RpcRequest::method),
                            field("payload_json", &RpcRequest::payload_json));
}

constexpr auto json_descriptor(messages::json::Tag<RpcReply>) {
  using namespace messages::json;
  return record<RpcReply>("Reply", field("from_device_id", &RpcReply::from_device_id),
                          field("request_id", &RpcReply::request_id), field("ok", &RpcReply::ok),
                          field("payload_json", &RpcReply::payload_json));
}

constexpr auto json_descriptor(messages::json::Tag<P2pRpcFrame>) {
  return messages::json::family<P2pRpcFrame>("P2pRpcFrame", "kind", "request", "reply");
}

std::string write_rpc_frame(const P2pRpcFrame& frame) { return messages::json::encode(frame); }

Result<P2pRpcFrame> read_rpc_frame(std::span<const std::uint8_t> text) {
  return messages::json::decode<P2pRpcFrame>(text);
}

Result<std::vector<std::vector<std::uint8_t>>> encode_rpc_chunks(const P2pRpcFrame& frame) {
  const std::string text = write_rpc_frame(frame);
  if (text.empty()) return fail("empty rpc frame");
  if (text.size() > kMaxFrameBytes) return fail("rpc frame exceeds 12 MB limit");
  return chunk_text(text, next_message_id());
}

}  // namespace zv::p2p_rpc

#include "core/rpc/e2ee/e2ee_records.hpp"

#include "core/messages/json_record.hpp"

namespace zv::e2ee {

constexpr auto json_descriptor(messages::json::Tag<E2eeKxMessage>) {
  using namespace messages::json;
  return record<E2eeKxMessage>("E2eeKxMessage", field("v", &E2eeKxMessage::v), field("kx_id", &E2eeKxMessage::kx_id),
                               field("x25519_pub", &E2eeKxMessage::x25519_pub),
                               field("signer_pubkey", &E2eeKxMessage::signer_pubkey),
                               field("sig", &E2eeKxMessage::sig));
}

constexpr auto json_descriptor(messages::json::Tag<E2eeRpcEnvelope>) {
  using namespace messages::json;
  return record<E2eeRpcEnvelope>("E2eeRpcEnvelope", field("v", &E2eeRpcEnvelope::v),
                                 field("kx_id", &E2eeRpcEnvelope::kx_id), field("seq", &E2eeRpcEnvelope::seq),
                                 field("ct", &E2eeRpcEnvelope::ct));
}

// The inner request as read (texts of its own) and as written (views of the caller's): one record.
template <class R>
constexpr auto inner_req_descriptor() {
  using namespace messages::json;
  return record<R>("E2eeRpcInnerReq", field("m", &R::m), field("p", &R::p));
}
constexpr auto json_descriptor(messages::json::Tag<E2eeRpcInnerReq>) { return inner_req_descriptor<E2eeRpcInnerReq>(); }
constexpr auto json_descriptor(messages::json::Tag<E2eeRpcInnerReqText>) {
  return inner_req_descriptor<E2eeRpcInnerReqText>();
}

constexpr auto json_descriptor(messages::json::Tag<E2eeRpcInnerReply>) {
  using namespace messages::json;
  return record<E2eeRpcInnerReply>("E2eeRpcInnerReply", field("ok", &E2eeRpcInnerReply::ok),
                                   field("p", &E2eeRpcInnerReply::p));
}

std::string write_kx_message(const E2eeKxMessage& message) { return messages::json::encode(message); }
Result<E2eeKxMessage> read_kx_message(std::string_view text) { return messages::json::decode<E2eeKxMessage>(text); }
std::string write_envelope(const E2eeRpcEnvelope& envelope) { return messages::json::encode(envelope); }
Result<E2eeRpcEnvelope> read_envelope(std::string_view text) { return messages::json::decode<E2eeRpcEnvelope>(text); }
std::string write_inner_req(const E2eeRpcInnerReqText& inner) { return messages::json::encode(inner); }
Result<E2eeRpcInnerReq> read_inner_req(std::string_view text) { return messages::json::decode<E2eeRpcInnerReq>(text); }
std::string write_inner_reply(const E2eeRpcInnerReply& inner) { return messages::json::encode(inner); }
Result<E2eeRpcInnerReply> read_inner_reply(std::string_view text) {
  return messages::json::decode<E2eeRpcInnerReply>(text);
}

}  // namespace zv::e2ee

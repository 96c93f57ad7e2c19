#pragma once
// The JSON records of the end-to-end layer: the two key-exchange messages, the sealed envelope and the two
// records inside it. Written compact with the members in the order declared; read strictly by the core's
// JSON engine (unknown members ignored, duplicates, missing members and wrong types refused).
#include <cstdint>
#include <string>
#include <string_view>

#include "core/messages/base64_bytes.hpp"
#include "core/runtime/error.hpp"
#include "core/runtime/uuid.hpp"

namespace zv::e2ee {

// `E2eeKxInit` (initiator to responder) and `E2eeKxResp` (the answer) have the same five members.
struct E2eeKxMessage {
  std::uint8_t v = 1;
  Uuid kx_id;
  std::string x25519_pub;
  std::string signer_pubkey;
  std::string sig;

  friend bool operator==(const E2eeKxMessage&, const E2eeKxMessage&) = default;
};
using E2eeKxInit = E2eeKxMessage;
using E2eeKxResp = E2eeKxMessage;

struct E2eeRpcEnvelope {
  std::uint8_t v = 1;
  Uuid kx_id;
  std::uint64_t seq = 0;
  // The ciphertext followed by its 16-byte tag, carried as base64.
  messages::json::Base64Bytes ct;

  friend bool operator==(const E2eeRpcEnvelope&, const E2eeRpcEnvelope&) = default;
};

struct E2eeRpcInnerReq {
  std::string m;  // the real method
  std::string p;  // its payload, JSON text carried as a string

  friend bool operator==(const E2eeRpcInnerReq&, const E2eeRpcInnerReq&) = default;
};
// The same record as it is written: views of the caller's texts, which are not copied.
struct E2eeRpcInnerReqText {
  std::string_view m;
  std::string_view p;
};

struct E2eeRpcInnerReply {
  bool ok = false;
  std::string p;

  friend bool operator==(const E2eeRpcInnerReply&, const E2eeRpcInnerReply&) = default;
};

std::string write_kx_message(const E2eeKxMessage& message);
Result<E2eeKxMessage> read_kx_message(std::string_view text);
std::string write_envelope(const E2eeRpcEnvelope& envelope);
Result<E2eeRpcEnvelope> read_envelope(std::string_view text);
std::string write_inner_req(const E2eeRpcInnerReqText& inner);
Result<E2eeRpcInnerReq> read_inner_req(std::string_view text);
std::string write_inner_reply(const E2eeRpcInnerReply& inner);
Result<E2eeRpcInnerReply> read_inner_reply(std::string_view text);

}  // namespace zv::e2ee

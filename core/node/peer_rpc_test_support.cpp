#include "core/node/peer_rpc_test_support.hpp"

#include "core/node/node_state.hpp"

namespace zv::node::testing {

namespace c2s = messages::client_to_server;
namespace s2c = messages::server_to_client;

namespace {

// The messages of type T among texts the node wrote for the server.
template <class T>
std::vector<T> of_type(const std::vector<std::string>& texts) {
  std::vector<T> found;
  for (const auto& text : texts) {
    auto msg = messages::decode_client_msg(text);
    if (auto* m = msg ? std::get_if<T>(&*msg) : nullptr) found.push_back(*m);
  }
  return found;
}

}  // namespace

std::vector<p2p_rpc::P2pRpcFrame> rpc_frames(const std::vector<std::vector<std::uint8_t>>& messages) {
  p2p_rpc::RpcChunkAssembler assembler;
  std::vector<p2p_rpc::P2pRpcFrame> frames;
  for (const auto& message : messages) {
    auto text = assembler.push_chunk(message, std::chrono::steady_clock::now());
    if (!text) continue;
    if (auto frame = p2p_rpc::read_rpc_frame(*text)) frames.push_back(std::move(*frame));
  }
  return frames;
}

FarEnd::FarEnd() {
  std::tie(near_, far_) = p2p_rpc::MemoryDataChannel::pair("zv-rpc");
  far_->on_message([log = log_](std::vector<std::uint8_t> message) {
    std::lock_guard lock(log->mutex);
    log->messages.push_back(std::move(message));
  });
}

std::vector<p2p_rpc::P2pRpcFrame> FarEnd::frames() const {
  std::lock_guard lock(log_->mutex);
  return rpc_frames(log_->messages);
}

PeerRpcFixture::PeerRpcFixture()
    : kOwn(Uuid::parse(kOwnId).value()),
      kPeer(Uuid::parse("aaaaaaaa-0000-4000-8000-0000000000aa").value()),
      peer_identity_(e2ee::DeviceIdentity::new_random().value()),
      peer_e2ee_(e2ee::RpcE2eeManager::create(peer_identity_, clock_)) {}

void PeerRpcFixture::publish_bare_link() {
  auto [tx, rx] = runtime::unbounded_channel<OutboundMessage>();
  state().outbox->publish(1'000'000, std::move(tx));
  bare_link_.emplace(std::move(rx));
}

void PeerRpcFixture::agree_channel() {
  const auto agree = [](e2ee::RpcE2eeManager& initiator, const Uuid& from, e2ee::RpcE2eeManager& responder,
                        const Uuid& to) {
    auto init = initiator.start_kx_init(from, to, e2ee::KxWaiter::create());
    ASSERT_TRUE(init);
    auto answer = responder.handle_kx_init(from, to, init->second);
    ASSERT_TRUE(answer) << answer.error().message;
    auto done = initiator.handle_kx_reply(to, init->first, true, answer->resp_json);
    ASSERT_TRUE(std::holds_alternative<e2ee::kx_outcome::Completed>(done));
  };
  agree(*state().e2ee, kOwn, *peer_e2ee_, kPeer);
  agree(*peer_e2ee_, kPeer, *state().e2ee, kOwn);
}

std::vector<c2s::PeerRpc> PeerRpcFixture::server_calls() const { return of_type<c2s::PeerRpc>(recorder_.of_slot(3)); }

std::vector<c2s::PeerRpcReply> PeerRpcFixture::server_replies() const {
  return of_type<c2s::PeerRpcReply>(recorder_.of_slot(3));
}

bool PeerRpcFixture::wait_for_server_call(std::string_view method) const {
  return eventually([&] {
    for (const auto& call : server_calls()) {
      if (call.method == method) return true;
    }
    return false;
  });
}

std::string PeerRpcFixture::peer_opens_request(const c2s::PeerRpc& call) {
  auto opened = peer_e2ee_->decrypt_request(kOwn, kPeer, call.request_id, call.payload_json);
  if (auto* request = std::get_if<e2ee::request_outcome::Decrypted>(&opened)) {
    return request->method + "|" + request->payload;
  }
  if (auto* failed = std::get_if<e2ee::request_outcome::Failed>(&opened)) return failed->error;
  return "<not opened>";
}

std::string PeerRpcFixture::peer_opens_reply(const c2s::PeerRpcReply& reply) {
  auto opened = peer_e2ee_->decrypt_reply(kOwn, kPeer, reply.request_id, reply.ok, reply.payload_json);
  if (auto* decrypted = std::get_if<e2ee::reply_outcome::Decrypted>(&opened)) {
    return std::to_string(int{decrypted->ok}) + "|" + decrypted->payload;
  }
  if (auto* plain = std::get_if<e2ee::reply_outcome::Plain>(&opened)) return "plain|" + plain->payload;
  if (auto* failed = std::get_if<e2ee::reply_outcome::Failed>(&opened)) return failed->error;
  return "<rekey>";
}

std::string PeerRpcFixture::peer_seals_request(const std::string& request_id, std::string_view method,
                                               std::string_view payload) {
  auto envelope = peer_e2ee_->try_encrypt_request(kPeer, kOwn, request_id, method, payload, false);
  return envelope && *envelope ? **envelope : std::string();
}

void PeerRpcFixture::incoming(const std::string& request_id, const std::string& method, const std::string& payload) {
  feed(messages::encode_server_msg(s2c::PeerRpcIncoming{kPeer, "书房的 Mac", request_id, method, payload}));
}

void PeerRpcFixture::result(const std::string& request_id, bool ok, const std::string& payload) {
  feed(messages::encode_server_msg(s2c::PeerRpcResult{kPeer, request_id, ok, payload}));
}

}  // namespace zv::node::testing

#pragma once
// Test doubles for peer RPC in the node: the far end of a data channel that reads the frames the node sends, and a
// fixture with a peer device whose end-to-end manager seals and opens what the node exchanges with it.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/messages/signaling_messages.hpp"
#include "core/node/node_test_support.hpp"
#include "core/rpc/e2ee/device_identity.hpp"
#include "core/rpc/e2ee/rpc_e2ee_manager.hpp"
#include "core/rpc/p2p_rpc/memory_data_channel.hpp"
#include "core/rpc/p2p_rpc/rpc_chunks.hpp"
#include "core/rpc/p2p_rpc/rpc_frame.hpp"

namespace zv::node::testing {

// The frames that a "zv-rpc" channel's messages carry, in order.
std::vector<p2p_rpc::P2pRpcFrame> rpc_frames(const std::vector<std::vector<std::uint8_t>>& messages);

// An in-memory "zv-rpc" channel: near() is the node's end; the frames sent on it are read at the far end.
class FarEnd {
 public:
  FarEnd();
  const std::shared_ptr<p2p_rpc::MemoryDataChannel>& near() const { return near_; }
  const std::shared_ptr<p2p_rpc::MemoryDataChannel>& far() const { return far_; }
  std::vector<p2p_rpc::P2pRpcFrame> frames() const;

 private:
  struct Log {
    std::mutex mutex;
    std::vector<std::vector<std::uint8_t>> messages;
  };
  std::shared_ptr<p2p_rpc::MemoryDataChannel> near_;
  std::shared_ptr<p2p_rpc::MemoryDataChannel> far_;
  std::shared_ptr<Log> log_ = std::make_shared<Log>();
};

class PeerRpcFixture : public NodeFixture {
 protected:
  PeerRpcFixture();

  // A link published without a registration (no device id yet); what it carries goes nowhere.
  void publish_bare_link();
  // Agrees end-to-end channels between the node and the peer as two devices that each called the other have them:
  // one exchange each way, so that each side seals on the one it began.
  void agree_channel();

  std::vector<messages::client_to_server::PeerRpc> server_calls() const;
  std::vector<messages::client_to_server::PeerRpcReply> server_replies() const;
  bool wait_for_server_call(std::string_view method) const;

  // The peer's view of what the node sealed for it: "method|payload" and "ok|payload", or the error text.
  std::string peer_opens_request(const messages::client_to_server::PeerRpc& call);
  std::string peer_opens_reply(const messages::client_to_server::PeerRpcReply& reply);
  std::string peer_seals_request(const std::string& request_id, std::string_view method, std::string_view payload);
  // The server delivers a call from the peer.
  void incoming(const std::string& request_id, const std::string& method, const std::string& payload);
  void result(const std::string& request_id, bool ok, const std::string& payload);

  const Uuid kOwn;
  const Uuid kPeer;
  std::shared_ptr<e2ee::DeviceIdentity> peer_identity_;
  std::shared_ptr<e2ee::RpcE2eeManager> peer_e2ee_;

 private:
  std::optional<runtime::Receiver<OutboundMessage>> bare_link_;
};

}  // namespace zv::node::testing

// Which path a peer-RPC call or reply takes (media session channel, tunnel, sealed over the server, key exchange
// first) for each state of the sessions, tunnels, link and registration, and what the operation returns.
#include "core/node/peer_rpc_routing.hpp"

#include <gtest/gtest.h>

#include "core/node/node_state.hpp"
#include "core/node/node_test_support.hpp"
#include "core/rpc/p2p_rpc/memory_data_channel.hpp"
#include "core/rpc/p2p_rpc/rpc_chunks.hpp"
#include "core/rpc/p2p_rpc/rpc_frame.hpp"
#include "core/node/peer_rpc_test_support.hpp"

namespace zv::node {
namespace {

using namespace std::chrono_literals;
using p2p_rpc::MemoryDataChannel;
using testing::eventually;
using testing::FakeClientSession;
using testing::FarEnd;
using testing::PeerRpcFixture;

enum class Op { Call, Reply };
enum class Session { None, Client, Host, ClientOfAnother };
enum class Path { SessionChannel, TunnelChannel, KeyExchange, Sealed, Refused };

struct Row {
  const char* name;
  Op op = Op::Call;
  Session session = Session::None;
  bool relayed = false;
  bool tunnel_open = false;
  bool tunnel_opens_on_start = false;
  bool link = true;
  bool presence = true;
  bool agreed = false;  // an end-to-end channel with the peer exists
  bool channel_fails = false;
  const char* method = "fs.list";
  Path path = Path::KeyExchange;
  std::vector<std::chrono::milliseconds> tunnel_starts = {};
  const char* error = "";
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class PeerRpcRoutingTest : public PeerRpcFixture, public ::testing::WithParamInterface<Row> {};

TEST_P(PeerRpcRoutingTest, TakesItsPath) {
  const Row& row = GetParam();
  if (row.presence) connect();
  if (row.presence && !row.link) zv_node_external_ws_disconnected(handle_, "bye");
  if (!row.presence && row.link) publish_bare_link();

  // A host session is the session layer's own, connected to its viewer over loopback: its frames arrive there.
  FarEnd session_far;
  std::unique_ptr<testing::LoopbackHost> host;
  if (row.session == Session::Host) {
    host = std::make_unique<testing::LoopbackHost>(state().runtime->executor(), Uuid::new_v4(), kPeer, kOwn);
    ASSERT_TRUE(host->connect());
    state().host_session.replace(host->session());
  } else if (row.session != Session::None) {
    const Uuid peer = row.session == Session::ClientOfAnother ? Uuid::new_v4() : kPeer;
    auto client = std::make_shared<FakeClientSession>(Uuid::new_v4(), peer);
    client->set_rpc_channel(session_far.near());
    client->relayed_route = row.relayed;
    state().client_session.replace(client);
  }
  const auto session_frames = [&] {
    return host ? testing::rpc_frames(host->viewer().rpc_messages()) : session_far.frames();
  };
  FarEnd tunnel_far;
  if (row.tunnel_open) tunnels_->set_open(kPeer, tunnel_far.near());
  if (row.tunnel_opens_on_start) tunnels_->opens_on_start(kPeer, tunnel_far.near());
  if (row.agreed) agree_channel();
  if (row.channel_fails) session_far.near()->fail_next_send("the association is gone");

  auto& node = node_of(handle_);
  const Status result = row.op == Op::Call ? node.send_peer_rpc(kPeer, "req-1", row.method, R"({"path":"/"})")
                                           : node.reply_peer_rpc(kPeer, "req-1", true, R"({"entries":[]})");
  if (*row.error) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, row.error);
  } else {
    ASSERT_TRUE(result) << result.error().message;
  }

  switch (row.path) {
    case Path::SessionChannel:
    case Path::TunnelChannel: {
      const auto frames = [&] { return row.path == Path::SessionChannel ? session_frames() : tunnel_far.frames(); };
      ASSERT_TRUE(eventually([&] { return frames().size() == 1; }));
      if (row.op == Op::Call) {
        EXPECT_EQ(frames()[0], p2p_rpc::P2pRpcFrame(p2p_rpc::RpcRequest{kOwn, "这台电脑", "req-1", row.method,
                                                                        R"({"path":"/"})"}));
      } else {
        EXPECT_EQ(frames()[0], p2p_rpc::P2pRpcFrame(p2p_rpc::RpcReply{kOwn, "req-1", true, R"({"entries":[]})"}));
      }
      break;
    }
    case Path::KeyExchange:
      ASSERT_TRUE(wait_for_server_call(e2ee::kKxMethod));
      break;
    case Path::Sealed:
      if (row.op == Op::Call) {
        ASSERT_TRUE(wait_for_server_call(e2ee::kRpcMethod));
        EXPECT_EQ(peer_opens_request(server_calls().back()), "fs.list|" R"({"path":"/"})");
      } else {
        ASSERT_TRUE(eventually([&] { return !server_replies().empty(); }));
        EXPECT_EQ(peer_opens_reply(server_replies().back()), R"(1|{"entries":[]})");
      }
      break;
    case Path::Refused:
      break;
  }

  if (!row.tunnel_starts.empty()) {
    ASSERT_TRUE(eventually([&] { return tunnels_->starts().size() == row.tunnel_starts.size(); }));
  }
  std::vector<testing::FakeTunnels::Start> starts;
  for (auto wait : row.tunnel_starts) starts.push_back({kPeer, wait});
  EXPECT_EQ(tunnels_->starts(), starts);

  const bool on_channel = row.path == Path::SessionChannel || row.path == Path::TunnelChannel;
  if (on_channel) {
    EXPECT_TRUE(server_calls().empty() && server_replies().empty());
  } else {
    EXPECT_TRUE(session_frames().empty() && tunnel_far.frames().empty());
  }
  EXPECT_TRUE(recorder_.of_slot(5).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Routes, PeerRpcRoutingTest,
    ::testing::Values(
        Row{.name = "client session channel", .session = Session::Client, .path = Path::SessionChannel},
        Row{.name = "host session channel", .session = Session::Host, .path = Path::SessionChannel},
        Row{.name = "relayed session, no key yet", .session = Session::Client, .relayed = true},
        Row{.name = "relayed session, key agreed", .session = Session::Client, .relayed = true, .agreed = true,
            .path = Path::Sealed},
        Row{.name = "relayed session, file transfer", .session = Session::Client, .relayed = true,
            .method = "fs.upload_chunk"},
        Row{.name = "session with another device", .session = Session::ClientOfAnother, .agreed = true,
            .path = Path::Sealed, .tunnel_starts = {0ms}},
        Row{.name = "open tunnel", .tunnel_open = true, .path = Path::TunnelChannel},
        Row{.name = "file transfer, tunnel opens", .tunnel_opens_on_start = true, .method = "fs.download_chunk",
            .path = Path::TunnelChannel, .tunnel_starts = {900ms}},
        Row{.name = "file transfer, tunnel does not open", .method = "fs.upload", .tunnel_starts = {900ms}},
        Row{.name = "other method, key agreed", .agreed = true, .path = Path::Sealed, .tunnel_starts = {0ms}},
        Row{.name = "other method, no key", .tunnel_starts = {0ms}},
        Row{.name = "channel send fails, link up", .session = Session::Client, .channel_fails = true},
        Row{.name = "link down, channel open", .session = Session::Client, .link = false,
            .path = Path::SessionChannel},
        Row{.name = "link down, no channel", .link = false, .path = Path::Refused, .error = "信令尚未连接"},
        Row{.name = "no registration, channel open", .session = Session::Client, .presence = false,
            .path = Path::Refused, .error = "本地设备尚未初始化"},
        Row{.name = "no link, no registration", .link = false, .presence = false, .path = Path::Refused,
            .error = "信令尚未连接"},
        Row{.name = "reply on session channel", .op = Op::Reply, .session = Session::Client,
            .path = Path::SessionChannel},
        Row{.name = "reply sealed", .op = Op::Reply, .agreed = true, .path = Path::Sealed},
        Row{.name = "reply, no key yet", .op = Op::Reply},
        Row{.name = "reply, link down", .op = Op::Reply, .link = false, .path = Path::Refused,
            .error = "信令尚未连接"}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(FileTransferMethods, AreTheUploadAndDownloadFamilies) {
  for (const char* m : {"fs.upload", "fs.upload_chunk", "fs.download", "fs.download_chunk"}) {
    EXPECT_TRUE(is_file_transfer_method(m)) << m;
  }
  for (const char* m : {"fs.list", "fs.mkdir", "fs.uploa", "xfs.upload", "FS.upload"}) {
    EXPECT_FALSE(is_file_transfer_method(m)) << m;
  }
}

}  // namespace
}  // namespace zv::node

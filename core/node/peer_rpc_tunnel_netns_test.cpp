// Two nodes in two network namespaces, signed in to the development server: a peer RPC between them opens a
// tunnel, a 10 MiB call crosses it, and once the tunnel is gone the next call takes the sealed road through the
// server and still gets its answer. The nodes' tunnels gather with the production filters on the zv* veth pair.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <optional>
#include <string>

#include "core/ice/test_support/netns.hpp"
#include "core/node/c_handle.hpp"
#include "core/node/node_state.hpp"
#include "core/node/node_test_support.hpp"
#include "core/node/peer_rpc_routing.hpp"
#include "tools/devserver/server/test_server.hpp"

namespace zv::node {
namespace {

namespace bj = boost::json;
using ice::testing::run_in_namespace;

struct Device {
  std::string ns;
  testing::Recorder recorder;
  ZvNodeHandle handle = nullptr;
  std::string token;
  std::string device_id;

  ~Device() { zv_node_destroy(handle); }
  NodeState& state() const { return *node_of(handle).state(); }
  Uuid id() const { return Uuid::parse(device_id).value(); }
  std::vector<std::string> ready_lines() const {
    std::vector<std::string> out;
    for (auto& line : recorder.of_slot(0)) {
      if (line.starts_with("1|p2p_rpc_ready:")) out.push_back(line);
    }
    return out;
  }
  // The result of request id, once it came.
  std::optional<std::string> result(const std::string& request_id) const {
    std::optional<std::string> found;
    recorder.wait_until([&](const std::vector<testing::SlotCall>& calls) {
      for (const auto& c : calls) {
        if (c.slot == 5 && c.args.find("|" + request_id + "|") != std::string::npos) found = c.args;
      }
      return found.has_value();
    });
    return found;
  }
};

// Answers every request with its payload's length.
void answer_lengths(Device& host) {
  host.recorder.observe([&host](const testing::SlotCall& call) {
    if (call.slot != 4) return;
    // from|name|request id|method|payload
    const auto first = call.args.find('|');
    const auto second = call.args.find('|', first + 1);
    const auto third = call.args.find('|', second + 1);
    const auto fourth = call.args.find('|', third + 1);
    const std::string from = call.args.substr(0, first);
    const std::string request_id = call.args.substr(second + 1, third - second - 1);
    const std::string answer = R"({"length":)" + std::to_string(call.args.size() - fourth - 1) + "}";
    zv_node_reply_peer_rpc(host.handle, from.c_str(), request_id.c_str(), 1, answer.c_str());
  });
}

class PeerRpcTunnelNetns : public ::testing::Test {
 protected:
  PeerRpcTunnelNetns() : dir_(devserver::testing::scratch_dir("tunnel_netns")) {}
  ~PeerRpcTunnelNetns() override {
    caller_.reset();
    host_.reset();
    server_.reset();
    std::filesystem::remove_all(dir_);
  }

  void SetUp() override {
    const std::string failure = pair_.create();
    ASSERT_TRUE(failure.empty()) << failure;
    devserver::Options options;
    options.host = pair_.address(0);
    options.port = 0;
    options.db_path = (dir_ / "state.sqlite3").string();
    options.email_verification = false;
    // The server's listener and thread live in the first namespace; the second reaches it over the veth pair.
    ASSERT_EQ(run_in_namespace(pair_.name(0), [&] { server_.emplace(options); }), "");
    base_ = "http://" + pair_.address(0) + ":" + std::to_string(server_->port());
    host_.emplace();
    host_->ns = pair_.name(1);
    answer_lengths(*host_);
    caller_.emplace();
    caller_->ns = pair_.name(0);
    sign_in(*host_, true, "Host");
    sign_in(*caller_, false, "Caller");
  }

  // Creates the node inside its namespace (its workers inherit it), signs in and connects.
  void sign_in(Device& d, bool first, const std::string& name) {
    std::string answer;
    const auto failure = run_in_namespace(d.ns, [&] {
      NodeOptions options;
      options.rtc_tunnels = true;
      options.default_stun_urls = {};  // the tunnels gather host candidates in the namespace only
      d.handle = create_node_handle(d.recorder.table(), std::move(options));
      char* text = first ? zv_node_register(d.handle, base_.c_str(), "ann@example.com", "password1", "Ann")
                         : zv_node_login(d.handle, base_.c_str(), "ann@example.com", "password1");
      answer = text ? text : "";
      zv_string_free(text);
    });
    ASSERT_EQ(failure, "");
    const bj::object result = bj::parse(answer).as_object();
    ASSERT_TRUE(result.at("ok").as_bool()) << answer;
    d.token = result.at("data").at("access_token").as_string();
    d.device_id = result.at("data").at("device_id").as_string();
    ASSERT_EQ(zv_node_connect_signaling(d.handle, base_.c_str(), d.token.c_str(), d.device_id.c_str(), name.c_str(),
                                        4, 2, "Debian 12", 1920, 1080, 60),
              1);
    ASSERT_TRUE(d.recorder.wait_until([](const std::vector<testing::SlotCall>& calls) {
      return std::find(calls.begin(), calls.end(), testing::SlotCall{0, "1|connected"}) != calls.end();
    }));
  }

  bool call(const std::string& request_id, const std::string& method, const std::string& payload) {
    return zv_node_send_peer_rpc(caller_->handle, host_->device_id.c_str(), request_id.c_str(), method.c_str(),
                                 payload.c_str()) == 1;
  }

  ice::testing::NamespacePair pair_{61};
  std::filesystem::path dir_;
  std::optional<devserver::testing::RunningServer> server_;
  std::string base_;
  std::optional<Device> host_;
  std::optional<Device> caller_;
};

TEST_F(PeerRpcTunnelNetns, CallOpensATunnelThatCarriesTenMebibytesAndTheServerTakesOverWhenItDies) {
  // A first call goes sealed through the server and starts a tunnel for the calls after it.
  ASSERT_TRUE(call("r1", "fs.list", R"({"path":"/"})"));
  const auto first = caller_->result("r1");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, host_->device_id + "|r1|1|{\"length\":12}");
  ASSERT_TRUE(testing::eventually([&] { return !caller_->ready_lines().empty(); }));
  ASSERT_TRUE(testing::eventually([&] { return rpc_channel_for_peer(caller_->state(), host_->id()) != nullptr; }));
  EXPECT_EQ(caller_->ready_lines().size(), 1u);
  EXPECT_TRUE(host_->ready_lines().empty());
  std::cout << "tunnel ready line: " << caller_->ready_lines().front() << "\n";

  // 10 MiB on the tunnel's channel.
  const std::string big = R"({"data":")" + std::string(10 << 20, 'z') + R"("})";
  ASSERT_TRUE(call("r2", "fs.upload_chunk", big));
  const auto second = caller_->result("r2");
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, host_->device_id + "|r2|1|{\"length\":" + std::to_string(big.size()) + "}");
  EXPECT_EQ(caller_->ready_lines().size(), 1u);

  // Once both ends have seen the tunnel go, the next call finds no channel and goes sealed through the server.
  caller_->state().tunnels->close_all();
  EXPECT_EQ(rpc_channel_for_peer(caller_->state(), host_->id()), nullptr);
  ASSERT_TRUE(testing::eventually([&] { return rpc_channel_for_peer(host_->state(), caller_->id()) == nullptr; }));
  ASSERT_TRUE(call("r3", "fs.list", R"({"path":"/tmp"})"));
  const auto third = caller_->result("r3");
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(*third, host_->device_id + "|r3|1|{\"length\":15}");
}

}  // namespace
}  // namespace zv::node

// A node released while its sessions are live: they close on the node's runtime before it stops, and nothing of
// the node stays behind.
#include <gtest/gtest.h>

#include <utility>

#include "core/node/c_handle.hpp"
#include "core/node/session_test_support.hpp"

namespace zv::node {
namespace {

using testing::PeerDevice;
using testing::SessionFixture;

const Uuid kHosted = Uuid::parse("55555555-0000-4000-8000-00000000000e").value();
const Uuid kDialed = Uuid::parse("66666666-0000-4000-8000-00000000000f").value();

class NodeStopTest : public SessionFixture {
 protected:
  PeerDevice caller_{"aaaaaaaa-0000-4000-8000-000000000001", "书房的 Mac"};
  PeerDevice host_{"bbbbbbbb-0000-4000-8000-000000000002", "客厅的 Mac"};
};

TEST_F(NodeStopTest, ReleasingTheNodeClosesItsLiveSessionsFirst) {
  dispatch(incoming(kHosted, caller_));
  dispatch(ready(kDialed, host_));
  const auto hosts = media_->hosts();
  const auto clients = media_->clients();
  ASSERT_EQ(hosts.size(), 1u);
  ASSERT_EQ(clients.size(), 1u);
  ASSERT_EQ(state().host_session.get(), hosts[0]);
  ASSERT_EQ(state().client_session.get(), clients[0]);
  const std::weak_ptr<NodeState> node = node_of(handle_).state();

  zv_node_destroy(std::exchange(handle_, nullptr));
  EXPECT_TRUE(hosts[0]->ended()) << "the hosted session was left open";
  EXPECT_TRUE(clients[0]->closed) << "the dialed session was left open";
  EXPECT_TRUE(node.expired()) << "something still holds the node's fields";
}

}  // namespace
}  // namespace zv::node

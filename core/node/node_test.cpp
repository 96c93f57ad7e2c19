#include "core/node/node.hpp"

#include <gtest/gtest.h>

#include "core/messages/signaling_messages.hpp"
#include "core/node/node_test_support.hpp"
#include "core/runtime/base64.hpp"

namespace zv::node {
namespace {

using testing::NodeFixture;
namespace c2s = messages::client_to_server;

class NodeSettingsTest : public NodeFixture {
 protected:
  // The registration that a new link sends with the settings as they stand.
  c2s::RegisterPresence registration(const char* device_id = kOwnId) {
    connect(device_id);
    auto msg = messages::decode_client_msg(last_of_slot(3));
    EXPECT_TRUE(msg.has_value());
    return msg ? std::get<c2s::RegisterPresence>(*msg) : c2s::RegisterPresence{};
  }
};

std::string seed_of(std::size_t bytes) { return base64::encode(std::vector<std::uint8_t>(bytes, 7)); }

TEST_F(NodeSettingsTest, FreshRegistrationCarriesEmptyTextsAndThisPlatform) {
  const auto hello = registration();
  EXPECT_EQ(hello.device_id.to_string(), kOwnId);
  EXPECT_EQ(hello.platform, messages::DevicePlatform::linux);
  EXPECT_EQ(hello.role, messages::DeviceRole::both);
  EXPECT_EQ(hello.device_name, "这台电脑");
  EXPECT_EQ(hello.app_version, "");
  EXPECT_EQ(hello.hardware_model, "");
  EXPECT_EQ(hello.network_env, "");
  EXPECT_EQ(hello.identity_pubkey.size(), 44u);
}

TEST_F(NodeSettingsTest, AppVersionIsTrimmedAndCut) {
  struct Case {
    std::string given;
    std::string stored;
  } cases[] = {
      {"  1.4.2\n", "1.4.2"},
      {std::string(60, 'v'), std::string(48, 'v')},
      {std::string(47, 'v') + "版本", std::string(47, 'v') + "版"},
      {" \t ", ""},
  };
  for (const auto& c : cases) {
    zv_node_set_app_version(handle_, "previous");
    zv_node_set_app_version(handle_, c.given.c_str());
    EXPECT_EQ(registration().app_version, c.stored) << c.given;
  }
}

TEST_F(NodeSettingsTest, DeviceEnvironmentCleansCutsAndKeepsOnEmpty) {
  zv_node_set_device_environment(handle_, "MacBook", "id-1", "chip", "23F79", "wifi");
  const std::string long_net(70, 'n');
  zv_node_set_device_environment(handle_, "   ", " id-2 ", "M3\tPro", std::string(50, 'b').c_str(), long_net.c_str());
  const auto hello = registration();
  EXPECT_EQ(hello.hardware_model, "MacBook");
  EXPECT_EQ(hello.hardware_identifier, "id-2");
  EXPECT_EQ(hello.chip_name, "M3Pro");
  EXPECT_EQ(hello.os_build, std::string(48, 'b'));
  EXPECT_EQ(hello.network_env, std::string(64, 'n'));
}

TEST_F(NodeSettingsTest, IdentitySeedRules) {
  const std::string before = registration().identity_pubkey;
  struct Case {
    std::string seed;
    const char* pins;
    bool accepted;
  } cases[] = {
      {"", "{}", false},
      {seed_of(31), "{}", false},
      {"not base64!", "{}", false},
      {seed_of(32), "{}", true},
      {seed_of(32), "{not json", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zv_node_set_identity_seed(handle_, c.seed.c_str(), c.pins), c.accepted ? 1 : 0) << c.seed;
  }
  const std::string after = registration().identity_pubkey;
  EXPECT_NE(after, before);
  // The same seed again gives the same key; a rejected seed leaves it.
  EXPECT_EQ(zv_node_set_identity_seed(handle_, seed_of(31).c_str(), ""), 0);
  EXPECT_EQ(registration().identity_pubkey, after);
}

TEST_F(NodeSettingsTest, CodesAndDeviceIdsOfThePresenceCall) {
  struct Case {
    std::uint8_t platform;
    std::uint8_t role;
    messages::DevicePlatform want_platform;
    messages::DeviceRole want_role;
  } cases[] = {
      {0, 0, messages::DevicePlatform::macos, messages::DeviceRole::host},
      {3, 1, messages::DevicePlatform::android, messages::DeviceRole::client},
      {4, 2, messages::DevicePlatform::linux, messages::DeviceRole::both},
      {9, 200, messages::DevicePlatform::macos, messages::DeviceRole::both},
  };
  for (const auto& c : cases) {
    zv_node_external_ws_connected(handle_, kOwnId, "n", c.platform, c.role, "os", 1, 2, 60);
    ASSERT_TRUE(recorder_.wait_until([&](const auto& calls) {
      return !calls.empty() && calls.back().slot == 3 && calls.back().args.find(R"("os_version":"os")") != std::string::npos;
    }));
    const auto hello = std::get<c2s::RegisterPresence>(*messages::decode_client_msg(last_of_slot(3)));
    EXPECT_EQ(hello.platform, c.want_platform);
    EXPECT_EQ(hello.role, c.want_role);
    zv_node_external_ws_disconnected(handle_, "");
  }
}

TEST_F(NodeSettingsTest, LocalDeviceIdComesWithTheFirstLinkAndStays) {
  auto& node = node_of(handle_);
  EXPECT_FALSE(node.current_local_device_id().has_value());
  const auto hello = registration("not a uuid");
  EXPECT_EQ(hello.device_id.bytes()[6] >> 4, 4) << "a random version-4 identifier stands in";
  zv_node_external_ws_disconnected(handle_, "closed");
  EXPECT_EQ(node.current_local_device_id(), hello.device_id);
  EXPECT_EQ(tunnels_->local_ids(), std::vector<Uuid>{hello.device_id});
}

TEST_F(NodeSettingsTest, ClearPinnedPeerForgetsThePinAndTheChannels) {
  const auto peer = *Uuid::parse("5d0c6f0e-8f2a-4f55-b0a5-1b2c3d4e5f60");
  const std::string key = base64::encode(std::vector<std::uint8_t>(32, 1));
  ASSERT_TRUE(state().identity->observe_peer_advertised_key(peer, key).has_value());
  const e2ee::KxContext kx{Uuid::new_v4(), *Uuid::parse(kOwnId), peer, "", ""};
  state().e2ee->insert_channel(peer, *e2ee::RpcCipherChannel::derive(e2ee::crypto::Bytes32{}, kx, true));
  zv_node_clear_pinned_peer(handle_, "no uuid");
  EXPECT_TRUE(state().identity->pinned_key(peer).has_value());
  EXPECT_TRUE(state().e2ee->latest_channel(peer));
  zv_node_clear_pinned_peer(handle_, peer.to_string().c_str());
  EXPECT_FALSE(state().identity->pinned_key(peer).has_value());
  EXPECT_FALSE(state().e2ee->latest_channel(peer));
}

TEST(NodeCreate, NullTableGivesNoNodeAndCopiedTableOutlivesTheCaller) {
  EXPECT_EQ(zv_node_create(nullptr), nullptr);
  testing::Recorder recorder;
  auto table = std::make_unique<CBridgeCallback>(recorder.table());
  ZvNodeHandle handle = zv_node_create(table.get());
  ASSERT_NE(handle, nullptr);
  table.reset();
  zv_node_external_ws_disconnected(handle, "bye");
  EXPECT_EQ(recorder.of_slot(0), std::vector<std::string>{"0|bye"});
  zv_node_destroy(handle);
}

}  // namespace
}  // namespace zv::node

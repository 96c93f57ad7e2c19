// The node's operations called from several application threads at once, with its tasks running on the
// workers: no data race, no lost registration, and a clean end.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/node/include/zvcore.h"

namespace zv::node {
namespace {

struct Counts {
  std::atomic<int> outbound{0};
  std::atomic<int> states{0};
};

CBridgeCallback counting_table(Counts& counts) {
  CBridgeCallback t{};
  t.context = &counts;
  t.on_ws_outbound_text = [](void* c, const char*) { ++static_cast<Counts*>(c)->outbound; };
  t.on_signaling_state = [](void* c, uint8_t, const char*) { ++static_cast<Counts*>(c)->states; };
  return t;
}

TEST(NodeConcurrency, LinkSettingsAndFramesFromManyThreads) {
  Counts counts;
  const CBridgeCallback table = counting_table(counts);
  ZvNodeHandle node = zv_node_create(&table);
  ASSERT_NE(node, nullptr);
  constexpr int kRounds = 200;
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      zv_node_external_ws_connected(node, "0b6b2a48-2f5d-4a7e-9d55-0f5e1c1f0001", "n", 4, 2, "os", 1, 1, 60);
      if (i % 3 == 0) zv_node_external_ws_disconnected(node, "again");
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      zv_node_external_ws_on_message(node, R"({"type":"welcome","device_id":"0b6b2a48-2f5d-4a7e-9d55-0f5e1c1f0001","server_time_ms":1})");
      zv_node_external_ws_on_message(node, R"({"type":"pong","client_ts_ms":1,"server_ts_ms":1})");
      zv_node_ping_signaling(node);
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      zv_node_set_app_version(node, i % 2 ? "1.0" : " 2.0 ");
      zv_node_set_device_environment(node, "model", "id", "chip", "build", "wifi");
      zv_node_clear_pinned_peer(node, "5d0c6f0e-8f2a-4f55-b0a5-1b2c3d4e5f60");
    }
  });
  for (auto& t : threads) t.join();
  zv_node_destroy(node);
  // Every link registered itself before anything else could be written on it.
  EXPECT_GE(counts.outbound.load(), 1);
  EXPECT_GE(counts.states.load(), kRounds / 3);
}

TEST(NodeConcurrency, CreateAndDestroyWhileTasksRun) {
  Counts counts;
  const CBridgeCallback table = counting_table(counts);
  for (int i = 0; i < 20; ++i) {
    ZvNodeHandle node = zv_node_create(&table);
    ASSERT_NE(node, nullptr);
    zv_node_external_ws_connected(node, "", "n", 0, 0, "os", 1, 1, 60);
    zv_node_external_ws_on_message(node, R"({"type":"pong","client_ts_ms":1,"server_ts_ms":1})");
    zv_node_destroy(node);
  }
}

}  // namespace
}  // namespace zv::node

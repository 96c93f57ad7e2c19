// Feeds arbitrary text frames to a node's signaling link, as the server (or anyone who controls it) could send
// them: decoding and dispatch of every server message. One node serves the whole run; after each input a pong
// behind it shows that the dispatcher has handled it.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/node/include/zvcore.h"
#include "core/runtime/fuzz_input.hpp"

namespace {

std::atomic<std::uint64_t> g_pongs{0};
ZvNodeHandle g_node = nullptr;

ZvNodeHandle node() {
  static ZvNodeHandle handle = [] {
    CBridgeCallback callbacks{};
    callbacks.on_signaling_rtt = [](void*, std::int32_t) { g_pongs.fetch_add(1); };
    ZvNodeHandle created = zv_node_create(&callbacks);
    if (created == nullptr) std::abort();
    zv_node_external_ws_connected(created, "11111111-2222-4333-8444-555555555555", "fuzz", 4, 2, "1", 1920, 1080,
                                  60);
    g_node = created;
    std::atexit([] { zv_node_destroy(g_node); });
    return created;
  }();
  return handle;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ZvNodeHandle handle = node();
  zv::runtime::testing::FuzzInput input({data, size});
  while (!input.empty()) zv_node_external_ws_on_message(handle, input.text().c_str());
  const std::uint64_t before = g_pongs.load();
  zv_node_external_ws_on_message(handle, R"({"type":"pong","client_ts_ms":0,"server_ts_ms":0})");
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (g_pongs.load() == before) {
    if (std::chrono::steady_clock::now() > give_up) std::abort();  // the dispatcher hung on this input
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return 0;
}

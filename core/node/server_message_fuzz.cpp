// Feeds arbitrary text frames to a node's signaling link, as the server (or anyone who controls it) could send
// them: decoding and dispatch of every server message. One node serves the whole run; after each input a pong
// behind it shows that the dispatcher has handled it.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>

#include "core/node/include/zvcore.h"
#include "core/runtime/fuzz_input.hpp"

namespace {

// Pongs the dispatcher has handled, counted on its thread and waited for on the fuzzer's.
std::mutex g_mutex;
std::condition_variable g_handled;
std::uint64_t g_pongs = 0;
ZvNodeHandle g_node = nullptr;

ZvNodeHandle node() {
  static ZvNodeHandle handle = [] {
    CBridgeCallback callbacks{};
    callbacks.on_signaling_rtt = [](void*, std::int32_t) {
      {
        std::lock_guard lock(g_mutex);
        ++g_pongs;
      }
      g_handled.notify_all();
    };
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
  std::unique_lock lock(g_mutex);
  const std::uint64_t before = g_pongs;
  lock.unlock();
  zv_node_external_ws_on_message(handle, R"({"type":"pong","client_ts_ms":0,"server_ts_ms":0})");
  lock.lock();
  // Only a dispatcher that hung on this input keeps the pong waiting this long.
  if (!g_handled.wait_for(lock, std::chrono::seconds(10), [&] { return g_pongs != before; })) std::abort();
  return 0;
}

// A chunked 12 MiB peer RPC call between two nodes in two network namespaces, signed in to the development
// server: over a peer-RPC tunnel, and in the same run the same 12 MiB over the sealed road through the server
// (as six 2 MiB calls: the signaling socket takes at most 4 MiB in one message). Each iteration is one
// request with its answer; the figures are bytes of request payload per second. Needs root for the namespaces.
#include <benchmark/benchmark.h>

#include <boost/json.hpp>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/ice/test_support/netns.hpp"
#include "core/node/c_handle.hpp"
#include "core/node/include/zvcore.h"
#include "core/node/node_state.hpp"
#include "core/node/peer_rpc_routing.hpp"
#include "tools/devserver/server/test_server.hpp"

namespace {

using namespace std::chrono_literals;
using zv::ice::testing::run_in_namespace;

constexpr std::size_t kCallBytes = (12u << 20) - 4096;  // the frame of a 12 MiB payload would pass 12 MB
constexpr std::size_t kSealedCallBytes = 2u << 20;
constexpr int kSealedCalls = 6;

// One node and what its slots delivered.
struct Node {
  std::string ns;
  ZvNodeHandle handle = nullptr;
  std::string device_id;
  std::mutex m;
  std::condition_variable cv;
  bool ready = false;
  std::map<std::string, bool> results;  // by request id: ok

  ~Node() { zv_node_destroy(handle); }

  static Node& of(void* context) { return *static_cast<Node*>(context); }
  CBridgeCallback table() {
    CBridgeCallback t{};
    t.context = this;
    t.on_signaling_state = [](void* c, uint8_t, const char* text) {
      auto& n = of(c);
      std::lock_guard lock(n.m);
      if (std::string_view(text).starts_with("p2p_rpc_ready:")) n.ready = true;
      if (std::string_view(text) == "connected") n.results["connected"] = true;
      n.cv.notify_all();
    };
    // The host answers every request with a short payload.
    t.on_peer_rpc_request = [](void* c, const char* from, const char*, const char* id, const char*, const char*) {
      zv_node_reply_peer_rpc(of(c).handle, from, id, 1, R"({"ok":true})");
    };
    t.on_peer_rpc_result = [](void* c, const char*, const char* id, uint8_t ok, const char*) {
      auto& n = of(c);
      std::lock_guard lock(n.m);
      n.results[id] = ok != 0;
      n.cv.notify_all();
    };
    return t;
  }
  bool wait(const std::function<bool()>& pred) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, 120s, pred);
  }
};

class Setup {
 public:
  std::string failure;

  Setup() : dir_(zv::devserver::testing::scratch_dir("tunnel_bench")) {
    failure = pair_.create();
    if (!failure.empty()) return;
    zv::devserver::Options options;
    options.host = pair_.address(0);
    options.port = 0;
    options.db_path = (dir_ / "state.sqlite3").string();
    options.email_verification = false;
    failure = run_in_namespace(pair_.name(0), [&] { server_.emplace(options); });
    if (!failure.empty()) return;
    base_ = "http://" + pair_.address(0) + ":" + std::to_string(server_->port());
  }
  ~Setup() {
    nodes_.clear();
    server_.reset();
    std::filesystem::remove_all(dir_);
  }

  // A node in namespace side (0 or 1), signed in and connected; null with failure set.
  Node* node(int side, bool tunnels) {
    auto n = std::make_unique<Node>();
    n->ns = pair_.name(side);
    std::string answer;
    failure = run_in_namespace(n->ns, [&] {
      zv::node::NodeOptions options;
      options.rtc_tunnels = tunnels;
      options.default_stun_urls = {};  // the tunnels gather host candidates in the namespace only
      n->handle = zv::node::create_node_handle(n->table(), std::move(options));
      char* text = registered_ ? zv_node_login(n->handle, base_.c_str(), "ann@example.com", "password1")
                               : zv_node_register(n->handle, base_.c_str(), "ann@example.com", "password1", "Ann");
      answer = text ? text : "";
      zv_string_free(text);
    });
    if (!failure.empty()) return nullptr;
    registered_ = true;
    boost::system::error_code ec;
    const auto parsed = boost::json::parse(answer, ec);
    if (ec || !parsed.as_object().at("ok").as_bool()) {
      failure = "sign-in failed: " + answer;
      return nullptr;
    }
    const auto& data = parsed.at("data").as_object();
    n->device_id = std::string(data.at("device_id").as_string());
    const std::string token(data.at("access_token").as_string());
    if (zv_node_connect_signaling(n->handle, base_.c_str(), token.c_str(), n->device_id.c_str(), "bench", 4, 2,
                                  "Debian 12", 1920, 1080, 60) != 1 ||
        !n->wait([&] { return n->results.contains("connected"); })) {
      failure = "signaling did not connect";
      return nullptr;
    }
    nodes_.push_back(std::move(n));
    return nodes_.back().get();
  }

 private:
  zv::ice::testing::NamespacePair pair_{62};
  std::filesystem::path dir_;
  std::optional<zv::devserver::testing::RunningServer> server_;
  std::string base_;
  bool registered_ = false;
  std::vector<std::unique_ptr<Node>> nodes_;
};

bool poll(const std::function<bool()>& pred) {
  for (auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;) {
    if (pred()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

std::string payload(std::size_t bytes) { return R"({"data":")" + std::string(bytes - 11, 'q') + R"("})"; }

// Sends one call and waits for its answer; false when it failed or never came.
bool call(Node& caller, const Node& host, const std::string& id, const std::string& method, const std::string& body) {
  if (zv_node_send_peer_rpc(caller.handle, host.device_id.c_str(), id.c_str(), method.c_str(), body.c_str()) != 1) {
    return false;
  }
  bool ok = false;
  return caller.wait([&] {
    auto it = caller.results.find(id);
    if (it != caller.results.end()) ok = it->second;
    return it != caller.results.end();
  }) && ok;
}

void BM_TwelveMebibyteCall(benchmark::State& state, bool tunnel) {
  Setup setup;
  Node* host = setup.failure.empty() ? setup.node(1, tunnel) : nullptr;
  Node* caller = host ? setup.node(0, tunnel) : nullptr;
  if (!caller) {
    state.SkipWithError(setup.failure.c_str());
    return;
  }
  // Warm up: the key exchange, and on the tunnel road the tunnel itself.
  const auto channel_open = [&] {
    auto& node = *zv::node::node_of(caller->handle).state();
    return zv::node::rpc_channel_for_peer(node, zv::Uuid::parse(host->device_id).value()) != nullptr;
  };
  if (!call(*caller, *host, "warm", "fs.list", "{}") ||
      (tunnel && !(caller->wait([&] { return caller->ready; }) && poll(channel_open)))) {
    state.SkipWithError("no road to the host");
    return;
  }
  const std::string big = payload(tunnel ? kCallBytes : kSealedCallBytes);
  int n = 0;
  for (auto _ : state) {
    for (int i = 0; i < (tunnel ? 1 : kSealedCalls); ++i) {
      const std::string id = std::to_string(n++);
      if (!call(*caller, *host, id, "fs.upload_chunk", big)) {
        state.SkipWithError("a call failed");
        return;
      }
    }
  }
  const std::size_t per_iteration = tunnel ? big.size() : big.size() * kSealedCalls;
  state.SetBytesProcessed(static_cast<std::int64_t>(per_iteration) * state.iterations());
}

BENCHMARK_CAPTURE(BM_TwelveMebibyteCall, tunnel, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK_CAPTURE(BM_TwelveMebibyteCall, sealed_signaling_road, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(8);

}  // namespace

#pragma once
// Peer connections whose ICE agents live in network namespaces that the test creates (header only, for
// tests and benchmarks): a runtime whose one worker has entered the namespace opens every socket of the
// connection there.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <boost/asio/post.hpp>

#include <array>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/rtc/peer_connection.hpp"
#include "core/runtime/runtime.hpp"

namespace zv::rtc::testing {

using namespace std::chrono_literals;

inline bool run_quietly(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Two namespaces joined by a veth pair: zva0 (10.77.<net>.1) in the first, zvb0 (10.77.<net>.2) in the
// second. Deleted on destruction.
class NamespacePair {
 public:
  explicit NamespacePair(int net) : net_(net) {
    std::string id = std::to_string(getpid());
    names_ = {"zvt-rtc-" + id + "-a", "zvt-rtc-" + id + "-b"};
  }
  ~NamespacePair() {
    for (int i = 0; i < 2; ++i) {
      if (created_[i]) run_quietly("ip netns delete " + names_[i]);
    }
  }
  NamespacePair(const NamespacePair&) = delete;
  NamespacePair& operator=(const NamespacePair&) = delete;

  // Empty, or what failed.
  std::string create() {
    for (int i = 0; i < 2; ++i) {
      if (!run_quietly("ip netns add " + names_[i])) {
        return "cannot create the network namespace " + names_[i] + " (needs root and the ip tool)";
      }
      created_[i] = true;
    }
    const std::string net = "10.77." + std::to_string(net_) + ".";
    for (const std::string& step : {
             "ip -n " + names_[0] + " link add zva0 type veth peer name zvb0 netns " + names_[1],
             "ip -n " + names_[0] + " addr add " + net + "1/24 dev zva0",
             "ip -n " + names_[1] + " addr add " + net + "2/24 dev zvb0",
             "ip -n " + names_[0] + " link set zva0 up",
             "ip -n " + names_[1] + " link set zvb0 up",
         }) {
      if (!run_quietly(step)) return "namespace setup failed: " + step;
    }
    return {};
  }

  const std::string& name(int i) const { return names_[i]; }
  std::string address(int i) const { return "10.77." + std::to_string(net_) + "." + std::to_string(i + 1); }

 private:
  int net_;
  std::array<std::string, 2> names_;
  std::array<bool, 2> created_{false, false};
};

// One peer connection in a namespace, with a record of what its events delivered.
struct NetnsPeer {
  std::unique_ptr<runtime::Runtime> runtime;
  std::shared_ptr<PeerConnection> pc;

  std::mutex m;
  std::condition_variable cv;
  std::vector<IceCandidateInit> candidates;
  bool gathered = false;
  std::map<std::string, std::vector<std::string>> messages;  // by label
  std::map<std::string, std::shared_ptr<DataChannel>> channels;
  std::vector<std::string> opened;
  std::vector<ice::CandidatePairPtr> pairs;

  ~NetnsPeer() { stop(); }

  template <class P>
  bool wait(P pred) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, 60s, pred);  // a bound only for a hung test
  }
  template <class F>
  void change(F f) {
    {
      std::lock_guard lock(m);
      f();
    }
    cv.notify_all();
  }

  // Empty, or what failed.
  std::string enter(const std::string& ns) {
    runtime = std::move(*runtime::Runtime::create(1, "zv-rtc-netns"));
    std::promise<std::string> entered;
    boost::asio::post(runtime->executor(), [&] {
      const int fd = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
      bool ok = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
      if (fd >= 0) close(fd);
      entered.set_value(ok ? "" : "cannot enter the network namespace " + ns);
    });
    return entered.get_future().get();
  }

  void make(SettingEngine settings = udp4_settings()) {
    Api api(std::move(settings), runtime->executor());
    pc = *api.create_peer_connection({});
    pc->on_ice_candidate([this](std::optional<IceCandidateInit> c) {
      change([&] {
        if (c) {
          candidates.push_back(*c);
        } else {
          gathered = true;
        }
      });
    });
    pc->on_peer_connection_state_change([this](PeerConnectionState) { change([] {}); });
    pc->on_selected_candidate_pair_change([this](ice::CandidatePairPtr p) { change([&] { pairs.push_back(p); }); });
    pc->on_data_channel([this](std::shared_ptr<DataChannel> ch) {
      watch(ch);
      change([&] { channels[ch->label()] = ch; });
    });
  }

  static SettingEngine udp4_settings() {
    SettingEngine settings;
    settings.network_types = {NetworkType::Udp4};
    return settings;
  }

  // Records the channel's open event and messages (text as sent, binary as bytes).
  void watch(const std::shared_ptr<DataChannel>& ch) {
    ch->on_open([this, label = ch->label()] { change([&] { opened.push_back(label); }); });
    ch->on_message([this, label = ch->label()](DataChannelMessage msg) {
      change([&] { messages[label].emplace_back(msg.data.begin(), msg.data.end()); });
    });
  }

  // The local candidates once gathering has ended; empty when it did not end.
  std::vector<IceCandidateInit> gathered_candidates() {
    if (!wait([&] { return gathered; })) return {};
    std::lock_guard lock(m);
    return candidates;
  }

  void stop() {
    if (pc) pc->close();
    pc.reset();
    channels.clear();
    runtime.reset();
  }
};

}  // namespace zv::rtc::testing

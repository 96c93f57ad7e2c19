#pragma once
// Peer connections whose ICE agents live in network namespaces that the test creates (header only, for
// tests and benchmarks): a runtime whose one worker has entered the namespace opens every socket of the
// connection there.
#include <boost/asio/post.hpp>

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/ice/test_support/netns.hpp"
#include "core/rtc/peer_connection.hpp"
#include "core/runtime/runtime.hpp"

namespace zv::rtc::testing {

using namespace std::chrono_literals;

// Two namespaces joined by a veth pair (name(i), address(i)), from ice's test support.
using ice::testing::NamespacePair;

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
  std::vector<PeerConnectionState> states;
  std::vector<std::shared_ptr<RemoteTrack>> tracks;
  std::map<MediaKind, std::vector<rtp::Packet>> rtp;  // what the remote tracks delivered
  std::vector<rtcp::Packet> rtcp;                     // what the senders read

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
    boost::asio::post(runtime->executor(), [&] { entered.set_value(ice::testing::enter_namespace(ns)); });
    return entered.get_future().get();
  }

  void make(SettingEngine settings = udp4_settings(), MediaEngine media = {}, InterceptorRegistry interceptors = {},
            Configuration configuration = {}) {
    Api api(std::move(settings), std::move(media), std::move(interceptors), runtime->executor());
    pc = *api.create_peer_connection(std::move(configuration));
    pc->on_track([this](std::shared_ptr<RemoteTrack> track) {
      change([&] { tracks.push_back(track); });
      runtime->spawn(read_rtp(track));
    });
    pc->on_ice_candidate([this](std::optional<IceCandidateInit> c) {
      change([&] {
        if (c) {
          candidates.push_back(*c);
        } else {
          gathered = true;
        }
      });
    });
    pc->on_peer_connection_state_change([this](PeerConnectionState s) { change([&] { states.push_back(s); }); });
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

  // Records what the sender reads, until the connection closes.
  void read_rtcp(std::shared_ptr<RtpSender> sender) { runtime->spawn(read_rtcp_task(std::move(sender))); }

  boost::asio::awaitable<void> read_rtp(std::shared_ptr<RemoteTrack> track) {
    while (auto packet = co_await track->read_rtp()) change([&] { rtp[track->kind()].push_back(std::move(*packet)); });
  }
  boost::asio::awaitable<void> read_rtcp_task(std::shared_ptr<RtpSender> sender) {
    while (auto batch = co_await sender->read_rtcp()) {
      change([&] { rtcp.insert(rtcp.end(), batch->begin(), batch->end()); });
    }
  }

  // The local candidates once gathering has ended; empty when it did not end.
  std::vector<IceCandidateInit> gathered_candidates() {
    if (!wait([&] { return gathered; })) return {};
    std::lock_guard lock(m);
    return candidates;
  }

  // What holds sockets or strands of the runtime goes before it.
  void stop() {
    if (pc) pc->close();
    pc.reset();
    channels.clear();
    pairs.clear();
    runtime.reset();
  }
};

}  // namespace zv::rtc::testing

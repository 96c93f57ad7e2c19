// Two tunnel managers in one process, their signalling carried by a pump the test can watch, hold or rewrite,
// their tunnels on loopback only. Watchdogs run on each side's manual clock.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/rpc/p2p_rpc/rpc_calls.hpp"
#include "core/rtc/test_support.hpp"
#include "core/runtime/channel.hpp"
#include "core/runtime/runtime.hpp"
#include "core/session/test_support.hpp"
#include "core/tunnel/tunnel_manager.hpp"

namespace zv::p2p_rpc {
namespace {

using namespace std::chrono_literals;
using rtc::testing::eventually;
namespace c2s = messages::client_to_server;

// Gathering on loopback only, and with no STUN server (none built in, none named): nothing leaves the machine.
rtc_session::NetworkFilters loopback_only() {
  return {[](std::string_view name) { return name.starts_with("lo"); },
          [](const boost::asio::ip::address& address) { return address.is_loopback(); }, true, {}};
}

struct RecordingRpc : RpcEventSink {
  void on_peer_rpc_request(std::string_view from, std::string_view, std::string_view request_id,
                           std::string_view method, std::string_view payload) override {
    std::lock_guard lock(mutex);
    requests.push_back(std::string(from) + "|" + std::string(request_id) + "|" + std::string(method) + "|" +
                       std::string(payload));
  }
  void on_peer_rpc_result(std::string_view, std::string_view, bool, std::string_view) override {}
  std::vector<std::string> seen() const {
    std::lock_guard lock(mutex);
    return requests;
  }
  mutable std::mutex mutex;
  std::vector<std::string> requests;
};

// The payloads one side sent, and what the pump does with each: deliver (true), drop (false), possibly rewritten.
struct Pump {
  std::mutex mutex;
  std::vector<std::string> sent;
  std::function<bool(std::string&)> rule;

  std::vector<std::string> payloads() {
    std::lock_guard lock(mutex);
    return sent;
  }
  std::vector<std::string> sigs() {
    std::vector<std::string> out;
    for (const auto& text : payloads()) {
      auto payload = read_signal_payload(text);
      out.push_back(!payload ? "?" : std::holds_alternative<TunnelOffer>(*payload)    ? "offer"
                                     : std::holds_alternative<TunnelAnswer>(*payload) ? "answer"
                                                                                      : "ice");
    }
    return out;
  }
};

// A side's manual clock as its manager reads it, which runs a step of the test once, at the first reading after
// the test armed it: so a second call can come in the middle of a first one.
class SteppedClock final : public runtime::Clock {
 public:
  explicit SteppedClock(std::shared_ptr<runtime::ManualClock> inner) : inner_(std::move(inner)) {}
  WallTime wall_now() const override {
    if (auto step = take()) step();
    return inner_->wall_now();
  }
  TimePoint monotonic() const override { return inner_->monotonic(); }
  boost::asio::awaitable<void> sleep_until(TimePoint deadline) override { return inner_->sleep_until(deadline); }
  void arm(std::function<void()> step) {
    std::lock_guard lock(mutex_);
    step_ = std::move(step);
  }

 private:
  std::function<void()> take() const {
    std::lock_guard lock(mutex_);
    return std::exchange(step_, {});
  }
  const std::shared_ptr<runtime::ManualClock> inner_;
  mutable std::mutex mutex_;
  mutable std::function<void()> step_;
};

struct Side {
  Uuid id = Uuid::new_v4();
  std::shared_ptr<runtime::ManualClock> clock = std::make_shared<runtime::ManualClock>();
  std::shared_ptr<SteppedClock> reading = std::make_shared<SteppedClock>(clock);
  HostGuard guard = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<e2ee::DeviceIdentity> identity = e2ee::DeviceIdentity::new_random().value();
  std::shared_ptr<rtc_session::test::RecordingEvents> events = std::make_shared<rtc_session::test::RecordingEvents>();
  std::shared_ptr<RecordingRpc> rpc = std::make_shared<RecordingRpc>();
  std::shared_ptr<P2pRpcTunnelManager> manager;
  std::optional<SignalingQueue> queue;
  std::shared_ptr<Pump> pump = std::make_shared<Pump>();

  std::vector<std::string> ready_lines() const {
    std::vector<std::string> out;
    for (auto& line : events->status_lines()) {
      if (line.starts_with(kTunnelReadyPrefix)) out.push_back(line);
    }
    return out;
  }
};

boost::asio::awaitable<void> carry(runtime::Receiver<messages::ClientToServerMsg> rx, Uuid from,
                                   std::shared_ptr<Pump> pump, std::weak_ptr<P2pRpcTunnelManager> to,
                                   std::shared_ptr<rtc_session::EventSink> to_events, SignalingQueue to_queue) {
  while (auto msg = co_await rx.recv()) {
    auto& rpc = std::get<c2s::PeerRpc>(*msg);
    bool deliver = true;
    {
      std::lock_guard lock(pump->mutex);
      pump->sent.push_back(rpc.payload_json);
      if (pump->rule) deliver = pump->rule(rpc.payload_json);
    }
    auto manager = to.lock();
    if (deliver && manager) manager->handle_tunnel_signal(to_events, to_queue, from, rpc.payload_json);
  }
}

class TunnelManagerTest : public ::testing::Test {
 protected:
  TunnelManagerTest() {
    for (Side* side : {&a_, &b_}) {
      TunnelManagerConfig config;
      config.executor = runtime_->executor();
      config.clock = side->reading;
      config.filters = loopback_only();
      config.default_stun_urls = {};
      config.attach_rpc = [side, ex = runtime_->executor()](std::shared_ptr<DataChannel> channel, const Uuid& peer,
                                                           std::shared_ptr<std::atomic<std::uint64_t>> activity) {
        attach_rpc_dc_handlers({channel, side->rpc, peer, activity, side->guard, ex, side->clock});
      };
      side->manager = P2pRpcTunnelManager::with_host_guard_and_identity(config, side->guard, side->identity);
      side->manager->set_local_device_id(side->id);
    }
    connect_pump(a_, b_);
    connect_pump(b_, a_);
  }
  ~TunnelManagerTest() override {
    a_.manager.reset();
    b_.manager.reset();
    (void)runtime_->shutdown();
  }

  void connect_pump(Side& from, Side& to) {
    auto [tx, rx] = runtime::unbounded_channel<messages::ClientToServerMsg>();
    from.queue = tx;
    to_rx_.push_back(std::move(rx));
    pending_.push_back({&from, &to});
  }
  // Starts the pumps once both queues exist.
  void start_pumps() {
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      auto [from, to] = pending_[i];
      runtime_->spawn(carry(std::move(to_rx_[i]), from->id, from->pump, to->manager, to->events, *to->queue));
    }
    pending_.clear();
  }

  // Runs start_tunnel from a to b and returns its channel.
  std::shared_ptr<DataChannel> start(std::chrono::milliseconds wait) {
    start_pumps();
    auto result = std::make_shared<std::promise<std::shared_ptr<DataChannel>>>();
    runtime_->spawn([](std::shared_ptr<P2pRpcTunnelManager> m, std::shared_ptr<rtc_session::EventSink> events,
                       SignalingQueue queue, Uuid peer, std::chrono::milliseconds wait,
                       std::shared_ptr<std::promise<std::shared_ptr<DataChannel>>> out) -> boost::asio::awaitable<void> {
      out->set_value(co_await P2pRpcTunnelManager::start_tunnel(m, events, queue, peer, wait));
    }(a_.manager, a_.events, *a_.queue, b_.id, wait, result));
    auto future = result->get_future();
    if (future.wait_for(60s) != std::future_status::ready) return nullptr;
    return future.get();
  }

  // Moves side's clock to its next sleeper's deadline, once one waits past now.
  static void step(Side& side) {
    ASSERT_TRUE(eventually([&] {
      auto next = side.clock->next_deadline();
      return next && *next > side.clock->monotonic();
    }));
    side.clock->advance_to(*side.clock->next_deadline());
  }

  Status call(const std::shared_ptr<DataChannel>& channel, P2pRpcFrame frame) {
    std::promise<Status> sent;
    runtime_->spawn([](std::shared_ptr<DataChannel> ch, P2pRpcFrame f, std::shared_ptr<runtime::Clock> clock,
                       std::promise<Status>* out) -> boost::asio::awaitable<void> {
      out->set_value(co_await send_frame(*ch, f, *clock));
    }(channel, std::move(frame), a_.clock, &sent));
    return sent.get_future().get();
  }

  std::unique_ptr<runtime::Runtime> runtime_ = runtime::Runtime::create(2, "zv-tunnel-test").value();
  Side a_;
  Side b_;
  std::vector<runtime::Receiver<messages::ClientToServerMsg>> to_rx_;
  std::vector<std::pair<Side*, Side*>> pending_;
  std::atomic<bool> forged_survivor_{false};
};

TEST_F(TunnelManagerTest, OpensCarriesCallsFromTheVerifiedPeerOnlyAndReportsReadyOnce) {
  auto channel = start(60s);
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(channel->state(), DataChannelState::Open);
  ASSERT_TRUE(eventually([&] { return b_.manager->get_open_dc(a_.id) != nullptr; }));
  EXPECT_EQ(a_.manager->get_open_dc(b_.id), channel);

  // A frame that claims another sender is dropped; the verified peer's own one arrives.
  ASSERT_TRUE(call(channel, RpcRequest{Uuid::new_v4(), "x", "r1", "fs.list", "{}"}));
  ASSERT_TRUE(call(channel, RpcRequest{a_.id, "a", "r2", "fs.list", "{}"}));
  ASSERT_TRUE(eventually([&] { return !b_.rpc->seen().empty(); }));
  EXPECT_EQ(b_.rpc->seen(), (std::vector<std::string>{a_.id.to_string() + "|r2|fs.list|{}"}));

  // The offer went first and no relayed candidate travelled; only the opener reports the ready line, once.
  EXPECT_EQ(a_.pump->sigs().front(), "offer");
  EXPECT_EQ(b_.pump->sigs().front(), "answer");
  for (const auto& text : a_.pump->payloads()) EXPECT_FALSE(is_relay_candidate(text));
  ASSERT_TRUE(eventually([&] { return !a_.ready_lines().empty(); }));
  EXPECT_EQ(a_.ready_lines().size(), 1u);
  EXPECT_TRUE(b_.ready_lines().empty());

  // A second start finds the open channel and opens nothing new.
  EXPECT_EQ(start(0ms), channel);
  const auto sigs = a_.pump->sigs();
  EXPECT_EQ(std::count(sigs.begin(), sigs.end(), "offer"), 1);
}

TEST_F(TunnelManagerTest, ZeroWaitReturnsAtOnceAndAStartWhileConnectingJoinsTheSameTunnel) {
  a_.pump->rule = [](std::string&) { return false; };  // the peer never hears of it
  EXPECT_EQ(start(0ms), nullptr);
  auto first = a_.manager->outbound(b_.id);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(start(0ms), nullptr);
  EXPECT_EQ(a_.manager->outbound(b_.id), first);
  ASSERT_TRUE(eventually([&] { return !a_.pump->payloads().empty(); }));
  const auto sigs = a_.pump->sigs();
  EXPECT_EQ(std::count(sigs.begin(), sigs.end(), "offer"), 1);
  EXPECT_EQ(sigs.front(), "offer");
}

// A second call that comes while the first is still making its connection joins that set-up. Two offers for one
// peer would leave the peer with the inbound tunnel of whichever came last, and a sender whose later tunnel offered
// first then waits on a tunnel whose other end was replaced.
TEST_F(TunnelManagerTest, TwoCallsAtOnceOpenOneTunnelAndSendOneOffer) {
  start_pumps();
  std::optional<std::shared_ptr<DataChannel>> second;
  a_.reading->arm([&] {
    boost::asio::io_context nested;
    boost::asio::co_spawn(nested, P2pRpcTunnelManager::start_tunnel(a_.manager, a_.events, *a_.queue, b_.id, 0ms),
                          [&](std::exception_ptr, std::shared_ptr<DataChannel> channel) { second = channel; });
    nested.run();
  });
  auto channel = start(60s);
  ASSERT_TRUE(second.has_value()) << "the second call ran inside the first";
  ASSERT_NE(channel, nullptr);
  const auto sigs = a_.pump->sigs();
  EXPECT_EQ(std::count(sigs.begin(), sigs.end(), "offer"), 1);
  auto tunnel = a_.manager->outbound(b_.id);
  ASSERT_NE(tunnel, nullptr);
  EXPECT_EQ(std::get<TunnelOffer>(*read_signal_payload(a_.pump->payloads().front())).tunnel_id, tunnel->tunnel_id());
  ASSERT_TRUE(eventually([&] { return b_.manager->get_open_dc(a_.id) != nullptr; }));
  EXPECT_EQ(b_.manager->inbound(a_.id)->tunnel_id(), tunnel->tunnel_id());
}

TEST_F(TunnelManagerTest, UnansweredTunnelClosesAtTheDeadlineAndCoolsDown) {
  a_.pump->rule = [](std::string&) { return false; };
  EXPECT_EQ(start(0ms), nullptr);
  auto tunnel = a_.manager->outbound(b_.id);
  ASSERT_NE(tunnel, nullptr);
  step(a_);  // the 6 s deadline
  ASSERT_TRUE(eventually([&] { return a_.manager->outbound(b_.id) == nullptr && !tunnel->is_alive_or_connecting(); }));

  const auto offers = [&] {
    const auto sigs = a_.pump->sigs();
    return std::count(sigs.begin(), sigs.end(), "offer");
  };
  a_.clock->advance(44s);
  EXPECT_EQ(start(0ms), nullptr);
  EXPECT_EQ(a_.manager->outbound(b_.id), nullptr);
  EXPECT_EQ(offers(), 1);
  a_.clock->advance(1s);  // 45 s after the failure
  EXPECT_EQ(start(0ms), nullptr);
  EXPECT_NE(a_.manager->outbound(b_.id), nullptr);
  ASSERT_TRUE(eventually([&] { return offers() == 2; }));
}

TEST_F(TunnelManagerTest, ClosingWakesAWaitingCaller) {
  a_.pump->rule = [](std::string&) { return false; };
  start_pumps();
  std::promise<std::shared_ptr<DataChannel>> result;
  runtime_->spawn([](std::shared_ptr<P2pRpcTunnelManager> m, std::shared_ptr<rtc_session::EventSink> events,
                     SignalingQueue queue, Uuid peer,
                     std::promise<std::shared_ptr<DataChannel>>* out) -> boost::asio::awaitable<void> {
    out->set_value(co_await P2pRpcTunnelManager::start_tunnel(m, events, queue, peer, 900ms));
  }(a_.manager, a_.events, *a_.queue, b_.id, &result));
  ASSERT_TRUE(eventually([&] { return a_.manager->outbound(b_.id) != nullptr; }));
  a_.manager->close_all();
  // The manual clock never moved: only the close can have ended the wait.
  auto future = result.get_future();
  ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(future.get(), nullptr);
}

// A stopping node closes its manager first; an offer or a call that comes after must open nothing that outlives it.
TEST_F(TunnelManagerTest, AfterCloseAllNeitherAnOfferNorACallOpensATunnel) {
  a_.pump->rule = [](std::string&) { return false; };
  EXPECT_EQ(start(0ms), nullptr);
  const auto offer = [&]() -> std::optional<std::string> {
    const auto sigs = a_.pump->sigs();
    const auto at = std::find(sigs.begin(), sigs.end(), "offer");
    if (at == sigs.end()) return std::nullopt;
    return a_.pump->payloads()[static_cast<std::size_t>(at - sigs.begin())];
  };
  ASSERT_TRUE(eventually([&] { return offer().has_value(); }));

  b_.manager->close_all();
  b_.manager->handle_tunnel_signal(b_.events, *b_.queue, a_.id, *offer());
  EXPECT_EQ(b_.manager->inbound(a_.id), nullptr);

  a_.manager->close_all();
  EXPECT_EQ(start(0ms), nullptr);
  EXPECT_EQ(a_.manager->outbound(b_.id), nullptr);
}

TEST_F(TunnelManagerTest, IdleTunnelClosesAtTheFirstCheckPastTwoMinutes) {
  auto channel = start(60s);
  ASSERT_NE(channel, nullptr);
  auto tunnel = a_.manager->outbound(b_.id);
  step(a_);  // the connect deadline at 6 s finds it connected
  // Checks every 15 s from there: 21, 36, ... 111 s leave it open; the one at 126 s closes it.
  for (int check = 0; check < 7; ++check) {
    step(a_);
    EXPECT_TRUE(tunnel->is_alive_or_connecting()) << "check " << check;
  }
  step(a_);
  ASSERT_TRUE(eventually([&] { return !tunnel->is_alive_or_connecting(); }));
  EXPECT_EQ(a_.manager->outbound(b_.id), nullptr);
  EXPECT_EQ(a_.manager->get_open_dc(b_.id), nullptr);
}

TEST_F(TunnelManagerTest, FailedAnswerClosesOnlyTheSetUpItNames) {
  // Before the real answer, one naming another tunnel (bad signature) arrives; then the real one, tampered.
  b_.pump->rule = [this](std::string& text) {
    auto payload = read_signal_payload(text);
    if (!payload || !std::holds_alternative<TunnelAnswer>(*payload)) return true;
    auto answer = std::get<TunnelAnswer>(*payload);
    auto other = answer;
    other.tunnel_id = Uuid::new_v4();
    other.sdp_sig = "AAAA";
    a_.manager->handle_tunnel_signal(a_.events, *a_.queue, b_.id, write_signal_payload(other));
    forged_survivor_ = a_.manager->outbound(b_.id) != nullptr;
    answer.sdp += "a=x-tampered\r\n";
    text = write_signal_payload(answer);
    return true;
  };
  EXPECT_EQ(start(0ms), nullptr);
  ASSERT_TRUE(eventually([&] { return a_.manager->outbound(b_.id) == nullptr; }));
  EXPECT_TRUE(forged_survivor_);
}

TEST_F(TunnelManagerTest, FailedAnswerNeverClosesALiveTunnel) {
  auto channel = start(60s);
  ASSERT_NE(channel, nullptr);
  auto tunnel = a_.manager->outbound(b_.id);
  a_.manager->handle_tunnel_signal(a_.events, *a_.queue, b_.id,
                                   write_signal_payload(TunnelAnswer{tunnel->tunnel_id(), "v=0\r\n", "", ""}));
  EXPECT_EQ(a_.manager->outbound(b_.id), tunnel);
  EXPECT_EQ(a_.manager->get_open_dc(b_.id), channel);
}

TEST_F(TunnelManagerTest, CandidatesBeforeTheOfferAreReplayedOnceItArrives) {
  // a's offer is held back, so its candidates reach b first.
  std::vector<std::string> held;
  a_.pump->rule = [&](std::string& text) {
    auto payload = read_signal_payload(text);
    if (payload && std::holds_alternative<TunnelOffer>(*payload)) {
      held.push_back(text);
      return false;
    }
    return true;
  };
  EXPECT_EQ(start(0ms), nullptr);
  ASSERT_TRUE(eventually([&] { return a_.pump->sigs().size() >= 2; }));  // the offer and a candidate
  ASSERT_TRUE(eventually([&] { return b_.manager->early_tunnel_ids() == 1; }));
  a_.pump->rule = nullptr;
  b_.manager->handle_tunnel_signal(b_.events, *b_.queue, a_.id, held.at(0));
  EXPECT_EQ(b_.manager->early_tunnel_ids(), 0u);
  ASSERT_TRUE(eventually([&] { return a_.manager->get_open_dc(b_.id) != nullptr; }));
}

TEST_F(TunnelManagerTest, SwitchingRemoteControlOffClosesInboundOnly) {
  auto channel = start(60s);
  ASSERT_NE(channel, nullptr);
  ASSERT_TRUE(eventually([&] { return b_.manager->inbound(a_.id) != nullptr; }));
  b_.manager->handle_tunnel_signal(b_.events, *b_.queue, a_.id,
                                   write_signal_payload(TunnelIce{Uuid::new_v4(), "candidate:1 1 udp 1 127.0.0.1 9 typ host", {}, {}}));
  EXPECT_EQ(b_.manager->early_tunnel_ids(), 1u);
  b_.manager->close_inbound();
  EXPECT_EQ(b_.manager->inbound(a_.id), nullptr);
  EXPECT_EQ(b_.manager->early_tunnel_ids(), 0u);
  // The opener sees its peer go and drops the tunnel by itself.
  ASSERT_TRUE(eventually([&] { return a_.manager->outbound(b_.id) == nullptr; }));
}

// Offers b gets straight from the test, signed by a's identity in various ways.
class TunnelOfferTest : public TunnelManagerTest {
 protected:
  std::string offer(const e2ee::SignedBy& by, const Uuid& tunnel) {
    return write_signal_payload(TunnelOffer{tunnel, std::string(kSdp), by.signer_pubkey, by.signature});
  }
  static constexpr std::string_view kSdp =
      "v=0\r\na=fingerprint:sha-256 "
      "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89\r\n";
};

TEST_F(TunnelOfferTest, OnlyAnOfferSignedUnderTheTunnelLabelForThisDeviceMakesATunnel) {
  start_pumps();
  const Uuid tunnel = Uuid::new_v4();
  struct Case {
    std::string name;
    std::string text;
  };
  auto unsigned_offer = read_signal_payload(offer(a_.identity->sign_p2p_sdp(tunnel, "offer", a_.id, b_.id, kSdp), tunnel));
  std::get<TunnelOffer>(*unsigned_offer).signer_pubkey.clear();
  const std::vector<Case> refused = {
      {"session label", offer(a_.identity->sign_rtc_sdp(tunnel, "offer", a_.id, b_.id, kSdp), tunnel)},
      {"answer kind", offer(a_.identity->sign_p2p_sdp(tunnel, "answer", a_.id, b_.id, kSdp), tunnel)},
      {"other recipient", offer(a_.identity->sign_p2p_sdp(tunnel, "offer", a_.id, Uuid::new_v4(), kSdp), tunnel)},
      {"other tunnel", offer(a_.identity->sign_p2p_sdp(Uuid::new_v4(), "offer", a_.id, b_.id, kSdp), tunnel)},
      {"no signer key", write_signal_payload(*unsigned_offer)},
  };
  for (const auto& c : refused) {
    b_.manager->handle_tunnel_signal(b_.events, *b_.queue, a_.id, c.text);
    EXPECT_EQ(b_.manager->inbound(a_.id), nullptr) << c.name;
  }
  EXPECT_FALSE(b_.identity->pinned_key(a_.id).has_value());

  b_.manager->handle_tunnel_signal(b_.events, *b_.queue, a_.id,
                                   offer(a_.identity->sign_p2p_sdp(tunnel, "offer", a_.id, b_.id, kSdp), tunnel));
  EXPECT_NE(b_.manager->inbound(a_.id), nullptr);
  const auto lines = b_.events->status_lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "peer_key_pinned:" + a_.id.to_string() + ":" + a_.identity->public_key_b64()),
            1);
}

TEST_F(TunnelOfferTest, ASecondOfferReplacesAndClosesTheFirstInboundTunnel) {
  const Uuid first_id = Uuid::new_v4();
  const Uuid second_id = Uuid::new_v4();
  b_.manager->handle_tunnel_signal(
      b_.events, *b_.queue, a_.id, offer(a_.identity->sign_p2p_sdp(first_id, "offer", a_.id, b_.id, kSdp), first_id));
  auto first = b_.manager->inbound(a_.id);
  ASSERT_NE(first, nullptr);
  b_.manager->handle_tunnel_signal(b_.events, *b_.queue, a_.id,
                                   offer(a_.identity->sign_p2p_sdp(second_id, "offer", a_.id, b_.id, kSdp), second_id));
  ASSERT_NE(b_.manager->inbound(a_.id), nullptr);
  EXPECT_EQ(b_.manager->inbound(a_.id)->tunnel_id(), second_id);
  ASSERT_TRUE(eventually([&] { return !first->is_alive_or_connecting(); }));
}

TEST_F(TunnelOfferTest, AManagerWithoutAGuardOfItsOwnAnswersNothing) {
  TunnelManagerConfig config;
  config.executor = runtime_->executor();
  config.filters = loopback_only();
  config.default_stun_urls = {};
  auto manager = P2pRpcTunnelManager::create(config).value();
  manager->set_local_device_id(b_.id);
  const Uuid tunnel = Uuid::new_v4();
  auto [tx, rx] = runtime::unbounded_channel<messages::ClientToServerMsg>();
  manager->handle_tunnel_signal(b_.events, tx, a_.id,
                                offer(a_.identity->sign_p2p_sdp(tunnel, "offer", a_.id, b_.id, kSdp), tunnel));
  EXPECT_FALSE(manager->host_guard()->load());
  EXPECT_EQ(manager->inbound(a_.id), nullptr);
  EXPECT_FALSE(rx.try_recv().has_value());
}

TEST_F(TunnelOfferTest, EarlyCandidatesAreBoundedByTunnelIdsAndPerTunnel) {
  const auto ice = [&](const Uuid& tunnel, std::string type = "host") {
    return write_signal_payload(TunnelIce{tunnel, "candidate:1 1 udp 1 127.0.0.1 9 typ " + type, {}, {}});
  };
  b_.manager->handle_tunnel_signal(b_.events, *b_.queue, a_.id, ice(Uuid::new_v4(), "RELAY"));
  EXPECT_EQ(b_.manager->early_tunnel_ids(), 0u);
  std::vector<Uuid> ids;
  for (int i = 0; i < 33; ++i) {
    ids.push_back(Uuid::new_v4());
    b_.manager->handle_tunnel_signal(b_.events, *b_.queue, a_.id, ice(ids.back()));
  }
  EXPECT_EQ(b_.manager->early_tunnel_ids(), 33u);
  b_.manager->handle_tunnel_signal(b_.events, *b_.queue, a_.id, ice(ids.front()));
  EXPECT_EQ(b_.manager->early_tunnel_ids(), 1u);

  EarlyCandidates early;
  const Uuid tunnel = Uuid::new_v4();
  for (std::size_t i = 0; i < kMaxEarlyCandidatesPerTunnel + 10; ++i) {
    early.add(tunnel, {"candidate:" + std::to_string(i), {}, {}, {}});
  }
  const auto kept = early.take(tunnel);
  ASSERT_EQ(kept.size(), kMaxEarlyCandidatesPerTunnel);
  EXPECT_EQ(kept.front().candidate, "candidate:0");
  EXPECT_TRUE(early.take(tunnel).empty());
}

}  // namespace
}  // namespace zv::p2p_rpc

// The connection that the core keeps by itself, against the development server on loopback over ws:// and
// wss:// (with a test CA made here): registration, heartbeat, every way an attempt fails and the reconnect after
// it, the stop, and a server restart. Time-driven steps run on each node's manual clock.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "core/node/c_handle.hpp"
#include "core/node/node_state.hpp"
#include "core/node/owned_signaling.hpp"
#include "core/node/node_test_support.hpp"
#include "tools/devserver/server/test_server.hpp"

namespace zv::node {
namespace {

namespace bj = boost::json;
using devserver::FaultHooks;
using devserver::testing::RunningServer;
using devserver::testing::TestPki;
using namespace std::chrono_literals;

constexpr auto kPatience = 20s;

const std::string kReconnecting(kReconnectingPrefix);
const std::string kClosed = "0|" + kReconnecting + "signaling socket closed";

// One node with its own manual clock, signed in to the account it shares with the test's other nodes.
struct Device {
  std::shared_ptr<runtime::ManualClock> clock = std::make_shared<runtime::ManualClock>();
  testing::Recorder recorder;
  ZvNodeHandle handle = nullptr;
  std::string token;
  std::string device_id;

  ~Device() { zv_node_destroy(handle); }

  std::vector<std::string> states() const { return recorder.of_slot(0); }
  bool has_state(const std::string& text) const {
    const auto all = states();
    return std::find(all.begin(), all.end(), text) != all.end();
  }
  // Waits (in real time) until pred holds over the slot 0 reports made after the first `from` of them.
  bool wait_states(std::size_t from, const std::function<bool(const std::vector<std::string>&)>& pred) const {
    return recorder.wait_until([&](const std::vector<testing::SlotCall>& calls) {
      std::vector<std::string> later;
      std::size_t seen = 0;
      for (const auto& c : calls) {
        if (c.slot == 0 && seen++ >= from) later.push_back(c.args);
      }
      return pred(later);
    });
  }
  bool wait_state(const std::string& text, std::size_t from = 0) const {
    return wait_states(from, [&](const std::vector<std::string>& later) {
      return std::find(later.begin(), later.end(), text) != later.end();
    });
  }
  // For waits whose length the node draws at random (the wait before the next attempt): moves this node's clock a
  // second at a time until pred holds over the reports after the first `from`, but only while a single task
  // sleeps on it. That one is the wait between attempts; an attempt in progress has none (while it connects)
  // or two (its writer's tick and its read limit, once the socket is up), and moving the clock then would run
  // out the read limit while the server's welcome is still on its way.
  bool advance_until(std::size_t from, const std::function<bool(const std::vector<std::string>&)>& pred) const {
    return step_clock_until(from, pred, [&] { return clock->sleepers() == 1; });
  }
  bool advance_until_state(const std::string& text, std::size_t from) const {
    return advance_until(from, [&](const std::vector<std::string>& later) {
      return std::find(later.begin(), later.end(), text) != later.end();
    });
  }
  // For an attempt that must time out because the server says nothing: moves the clock a second at a time,
  // whatever sleeps on it, until the report `text` comes after the first `from`.
  bool advance_through_silence_until(const std::string& text, std::size_t from) const {
    const auto reported = [&](const std::vector<std::string>& later) {
      return std::find(later.begin(), later.end(), text) != later.end();
    };
    return step_clock_until(from, reported, [] { return true; });
  }
  bool step_clock_until(std::size_t from, const std::function<bool(const std::vector<std::string>&)>& pred,
                        const std::function<bool()>& may_step) const {
    const auto deadline = std::chrono::steady_clock::now() + 3 * kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto all = states();
      if (pred(std::vector<std::string>(all.begin() + std::min(from, all.size()), all.end()))) return true;
      if (may_step()) clock->advance(1s);
      std::this_thread::sleep_for(25ms);
    }
    return false;
  }
  // Moves this node's clock once at least `sleepers` of its tasks wait on it.
  void advance(std::chrono::milliseconds step, std::size_t sleepers) const {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (clock->sleepers() < sleepers && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    clock->advance(step);
  }
  NodeState& state() const { return *node_of(handle).state(); }
};

class OwnedSignalingItest : public ::testing::TestWithParam<bool> {
 protected:
  OwnedSignalingItest() : dir_(devserver::testing::scratch_dir(std::string("owned_") + (GetParam() ? "tls" : "plain"))) {
    options_.port = 0;
    options_.db_path = (dir_ / "state.sqlite3").string();
    options_.email_verification = false;
    if (GetParam()) {
      pki_.emplace(dir_);
      EXPECT_TRUE(pki_->ok) << "openssl could not make the test certificates";
      options_.tls_cert = pki_->cert.string();
      options_.tls_key = pki_->key.string();
    }
    server_.emplace(options_);
    options_.port = server_->port();  // a restart comes back on the same port
    base_ = std::string(GetParam() ? "https" : "http") + "://127.0.0.1:" + std::to_string(server_->port());
  }
  ~OwnedSignalingItest() override {
    devices_.clear();
    server_.reset();
    std::filesystem::remove_all(dir_);
  }

  // A node signed in to the test's account: the first one registers it, later ones sign in.
  Device& device() {
    auto d = std::make_unique<Device>();
    NodeOptions node_options;
    node_options.clock = d->clock;
    node_options.default_stun_urls = {};  // no built-in STUN servers: the test's server names none
    if (pki_) node_options.tls_ca_file = pki_->ca.string();
    d->handle = create_node_handle(d->recorder.table(), std::move(node_options));
    char* text = devices_.empty() ? zv_node_register(d->handle, base_.c_str(), "ann@example.com", "password1", "Ann")
                                  : zv_node_login(d->handle, base_.c_str(), "ann@example.com", "password1");
    const bj::object result = bj::parse(text).as_object();
    zv_string_free(text);
    EXPECT_TRUE(result.at("ok").as_bool()) << bj::serialize(result);
    d->token = result.at("data").at("access_token").as_string();
    d->device_id = result.at("data").at("device_id").as_string();
    devices_.push_back(std::move(d));
    return *devices_.back();
  }

  bool connect(Device& d, const std::string& name, const std::string& token) {
    return zv_node_connect_signaling(d.handle, base_.c_str(), token.c_str(), d.device_id.c_str(), name.c_str(), 4, 2,
                                     "Debian 12", 1920, 1080, 60) == 1;
  }
  void connect(Device& d, const std::string& name = "Host") { ASSERT_TRUE(connect(d, name, d.token)); }

  void set_faults(const FaultHooks& faults) { server_->server().set_faults(faults); }

  std::filesystem::path dir_;
  std::optional<TestPki> pki_;
  devserver::Options options_;
  std::optional<RunningServer> server_;
  std::string base_;
  std::vector<std::unique_ptr<Device>> devices_;
};

TEST_P(OwnedSignalingItest, RegistersSeesTheAccountAndPingsEveryTenSeconds) {
  Device& host = device();
  Device& viewer = device();
  connect(host, "Host");
  ASSERT_TRUE(host.wait_state("1|connected"));
  // Padding around the token is not sent.
  ASSERT_TRUE(connect(viewer, "Viewer", "  " + viewer.token + "\n"));
  ASSERT_TRUE(viewer.wait_state("1|connected"));

  // Each sees the other online, under the name its registration gave.
  for (auto [self, other, name] : {std::tuple{&host, &viewer, "Viewer"}, std::tuple{&viewer, &host, "Host"}}) {
    const auto& peer_id = other->device_id;
    EXPECT_TRUE(self->recorder.wait_until([&](const std::vector<testing::SlotCall>& calls) {
      for (const auto& c : calls) {
        if (c.slot != 1) continue;
        const bj::value list = bj::parse(c.args);
        for (const auto& d : list.as_array()) {
          const auto& o = d.as_object();
          if (o.at("device_id").as_string() == peer_id && o.at("online").as_bool() &&
              o.at("device_name").as_string() == name) {
            return true;
          }
        }
      }
      return false;
    })) << name;
  }

  // The writer's tick and the read limit wait on the clock; ten seconds on, a ping goes out and its pong comes.
  EXPECT_TRUE(host.recorder.of_slot(2).empty());
  host.advance(10s, 2);
  EXPECT_TRUE(host.recorder.wait_for_count(2, 1));
  // A ping asked for by the application takes the same way.
  zv_node_ping_signaling(viewer.handle);
  EXPECT_TRUE(viewer.recorder.wait_for_count(2, 1));
}

TEST_P(OwnedSignalingItest, SilenceEndsTheAttemptAndTheNextOneStartsAfterTheWait) {
  Device& host = device();
  FaultHooks silent;
  silent.silent = true;
  set_faults(silent);
  connect(host);
  // No welcome: the writer ticks and the read limit runs out 28 s after the read began. The clock moves a
  // second at a time: the two sleepers can be waiting before the read begins, and a single 28 s step taken then
  // would leave the limit counting from after it.
  ASSERT_TRUE(host.advance_through_silence_until(kClosed, 0));
  EXPECT_TRUE(host.state().outbox->current() == std::nullopt);
  EXPECT_FALSE(host.has_state("1|connected"));

  set_faults({});
  ASSERT_TRUE(host.advance_until_state("1|connected", 0));

  // Connected, then the server stops answering pings and sends nothing else.
  FaultHooks no_pongs;
  no_pongs.ignore_pings = true;
  set_faults(no_pongs);
  const auto before = host.states().size();
  EXPECT_TRUE(host.advance_through_silence_until(kClosed, before));
}

TEST_P(OwnedSignalingItest, EveryRefusalIsReportedAndRetriedUntilItClears) {
  Device& host = device();
  struct Case {
    const char* what;
    FaultHooks faults;
    std::string report;
  };
  FaultHooks forbidden, failing, slow, dropping;
  forbidden.refuse_upgrade_status = 403;
  failing.refuse_upgrade_status = 500;
  slow.handshake_delay_ms = 300;
  dropping.drop_after_frames = 1;
  const Case cases[] = {
      {"403", forbidden, "0|" + kReconnecting + "failed to connect WebSocket: upgrade refused with HTTP 403"},
      {"500", failing, "0|" + kReconnecting + "failed to connect WebSocket: upgrade refused with HTTP 500"},
  };
  for (const auto& c : cases) {
    set_faults(c.faults);
    const auto before = host.states().size();
    connect(host);
    EXPECT_TRUE(host.wait_state(c.report, before)) << c.what;
    // Retried until the fault is gone.
    EXPECT_TRUE(host.advance_until(before, [&](const std::vector<std::string>& later) {
      return std::count(later.begin(), later.end(), c.report) >= 2;
    })) << c.what;
    set_faults({});
    EXPECT_TRUE(host.advance_until_state("1|connected", before)) << c.what;
  }

  // A slow handshake still connects.
  set_faults(slow);
  auto before = host.states().size();
  connect(host);
  EXPECT_TRUE(host.wait_state("1|connected", before));

  // A server that drops the socket: the attempt ends and the next one registers again.
  set_faults(dropping);
  before = host.states().size();
  connect(host);
  ASSERT_TRUE(host.wait_state("1|connected", before));
  zv_node_ping_signaling(host.handle);
  EXPECT_TRUE(host.wait_states(before, [](const std::vector<std::string>& later) {
    return std::any_of(later.begin(), later.end(), [](const std::string& s) { return s.starts_with("0|" + kReconnecting); });
  }));
  set_faults({});
  EXPECT_TRUE(host.advance_until_state("1|connected", host.states().size()));
}

TEST_P(OwnedSignalingItest, UnusableTokenAndRefusedTokenEndDifferently) {
  Device& host = device();
  ASSERT_TRUE(connect(host, "Host", host.token + "\r\nX-Injected: 1"));
  EXPECT_TRUE(host.wait_state("0|" + kReconnecting +
                              "the access token holds a character that a header value may not hold"));

  const auto before = host.states().size();
  ASSERT_TRUE(connect(host, "Host", "not-a-token"));
  EXPECT_TRUE(host.wait_state("0|" + std::string(kUnauthorizedText), before));
  // The loop has ended: no retry waits on the clock and nothing more is reported.
  host.clock->advance(120s);
  zv_node_ping_signaling(host.handle);
  connect(host);
  EXPECT_TRUE(host.wait_state("1|connected", before));
  const auto states = host.states();
  EXPECT_EQ(std::count(states.begin() + before, states.end(), "0|" + std::string(kUnauthorizedText)), 1);
}

TEST_P(OwnedSignalingItest, StopEndsTheConnectionAndANewOneTakesOver) {
  Device& host = device();
  connect(host);
  ASSERT_TRUE(host.wait_state("1|connected"));
  ASSERT_TRUE(host.state().outbox->current().has_value());

  // A second connection stops the first ("disconnected") and registers on its own.
  auto before = host.states().size();
  connect(host);
  EXPECT_TRUE(host.wait_state("0|disconnected", before));
  EXPECT_TRUE(host.wait_state("1|connected", before));

  before = host.states().size();
  node_of(host.handle).stop_signaling_link();
  EXPECT_TRUE(host.wait_state("0|disconnected", before));
  EXPECT_TRUE(host.state().outbox->current() == std::nullopt);
  // Nothing of the stopped task is left to run on the clock or to report.
  host.clock->advance(60s);
  zv_node_ping_signaling(host.handle);
  EXPECT_TRUE(host.state().outbox->current() == std::nullopt);
  const auto after = host.states();
  EXPECT_EQ(after.size(), before + 1) << after.back();
}

TEST_P(OwnedSignalingItest, SurvivesAServerRestart) {
  Device& host = device();
  connect(host);
  ASSERT_TRUE(host.wait_state("1|connected"));
  const auto before = host.states().size();
  server_.reset();
  ASSERT_TRUE(host.wait_states(before, [](const std::vector<std::string>& later) { return !later.empty(); }));
  EXPECT_TRUE(host.states()[before].starts_with("0|" + kReconnecting)) << host.states()[before];
  server_.emplace(options_);
  EXPECT_TRUE(host.advance_until_state("1|connected", before));
}

INSTANTIATE_TEST_SUITE_P(Transports, OwnedSignalingItest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("Tls") : std::string("Plain"); });

}  // namespace
}  // namespace zv::node

// The presence loop's bases, its retry schedule, and the loop itself on a test clock with sockets the test
// drives: reconnect delays, the silence that drops a socket, and a restart that retires the old task quietly.
#include "app/account/presence_loop.hpp"

#include "app/account/account_services.hpp"

#include <gtest/gtest.h>

#include "app/bridge/test_support.hpp"
#include "app/platform/websocket/fake_web_socket_task.hpp"
#include "app/support/main_thread_object.hpp"
#include "app/support/testing.hpp"
#include "app/support/virtual_clock.hpp"

namespace zv::app::account {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

TEST(SignalingBaseList, MapsEachServerBase) {
  const struct {
    const char* server;
    QStringList bases;
  } cases[] = {
      {"https://zv.example/", {"wss://zv.example", "wss://zv.example"}},
      {"http://127.0.0.1:8787", {"ws://127.0.0.1:8787"}},
      {"zv.example", {"wss://zv.example"}},
      {"ws://127.0.0.1:9", {"ws://127.0.0.1:9"}},
      {"  ", {}},
      // The scheme test is exact: an upper-case https is retried, but gets "wss://" in front.
      {"HTTPS://zv.example", {"wss://HTTPS://zv.example", "wss://HTTPS://zv.example"}},
  };
  for (const auto& c : cases) EXPECT_EQ(signalingBaseList(c.server), c.bases) << c.server;
}

TEST(PresenceRetry, OneBaseWaitsLongerAfterTheFirstFailure) {
  PresenceRetry retry(1);
  std::vector<milliseconds> delays;
  for (int i = 0; i < 4; ++i) {
    delays.push_back(retry.openFailed());
    retry.beforeAttempt();
    EXPECT_EQ(retry.attemptIndex(), 0);
  }
  EXPECT_EQ(delays, (std::vector<milliseconds>{350ms, 1000ms, 1000ms, 1000ms}));
}

TEST(PresenceRetry, TwoBasesTryTheSecondAfterThreeFailuresThenComeBack) {
  PresenceRetry retry(2);
  std::vector<std::pair<milliseconds, int>> steps;  // each delay, and the base of the attempt after it
  for (int i = 0; i < 5; ++i) {
    const auto delay = retry.openFailed();
    retry.beforeAttempt();
    steps.emplace_back(delay, retry.attemptIndex());
  }
  EXPECT_EQ(steps, (std::vector<std::pair<milliseconds, int>>{
                       {350ms, 0}, {1000ms, 0}, {1000ms, 1}, {350ms, 0}, {350ms, 0}}));
  EXPECT_EQ(retry.failureCount(), 1) << "the count restarted on the first base";
}

TEST(PresenceRetry, DropsCountByWhetherFramesHadArrived) {
  PresenceRetry retry(2);
  retry.openFailed();
  retry.openFailed();
  retry.openFailed();
  retry.beforeAttempt();
  ASSERT_EQ(retry.attemptIndex(), 1);
  // The second base worked and delivered frames: it is the one to come back to.
  EXPECT_EQ(retry.droppedAfterFrames(), 250ms);
  retry.beforeAttempt();
  EXPECT_EQ(retry.attemptIndex(), 1);
  EXPECT_EQ(retry.failureCount(), 0);
  EXPECT_EQ(retry.droppedBeforeFrame(), 700ms);
  EXPECT_EQ(retry.failureCount(), 1) << "a socket that died before any frame is a failure";
  EXPECT_EQ(retry.droppedBeforeFrame(), 700ms);
}

// A service signed in against an address nobody opens: the sockets are the test's.
class PresenceLoopTest : public ::testing::Test {
 protected:
  PresenceLoopTest() {
    service_ = std::make_unique<bridge::ZVCoreService>(parts_.environment());
    service_->preferences.serverURL.set("http://127.0.0.1:9");
    service_->setJwtToken("token-1");
    service_->signaling.lastPresenceSpec = bridge::SavedPresenceSpec{"Desk", 4, 2, "Debian 12", 1920, 1080};
    auto env = std::make_shared<PresenceEnvironment>();
    env->makeSocket = [this] {
      auto socket = support::shareQObject(new platform::FakeWebSocketTask);
      sockets_.push_back(socket);
      opensAt_.push_back(clock_.now());
      return std::static_pointer_cast<platform::WebSocketTask>(socket);
    };
    env_ = env;
  }
  ~PresenceLoopTest() override {
    handle_.cancel();
    service_.reset();
    support::testing::settle();
  }

  void start() { handle_ = startPresenceLoop(*service_, env_); }
  platform::FakeWebSocketTask& last() { return *sockets_.back(); }
  void open(platform::FakeWebSocketTask& socket) {
    emit socket.opened();
    clock_.advance(0ms);
  }
  void close(platform::FakeWebSocketTask& socket, quint16 code = 1006) {
    emit socket.closed(code, "gone");
    clock_.advance(0ms);
  }

  support::VirtualClock clock_;
  bridge::testing::ServiceParts parts_;
  std::unique_ptr<bridge::ZVCoreService> service_;
  std::shared_ptr<const PresenceEnvironment> env_;
  std::vector<std::shared_ptr<platform::FakeWebSocketTask>> sockets_;
  std::vector<milliseconds> opensAt_;
  support::TaskHandle handle_;
};

TEST_F(PresenceLoopTest, OpensWithTheTokenAndDeviceAndRetriesOnTheSchedule) {
  start();
  ASSERT_EQ(sockets_.size(), 1u);
  const QNetworkRequest& request = *last().request;
  EXPECT_EQ(request.url().toString(), "ws://127.0.0.1:9/ws/device");
  EXPECT_EQ(request.rawHeader("Authorization"), "Bearer token-1");
  EXPECT_EQ(request.rawHeader("X-Device-ID"), service_->localDeviceUUID().toUtf8());
  EXPECT_EQ(request.transferTimeout(), 12000);

  // Nothing ever opens: 3.5 s of open wait on ws://, then 0.35 s, 1 s, 1 s.
  clock_.advanceUntil([&] { return sockets_.size() == 4; }, 60s);
  ASSERT_EQ(sockets_.size(), 4u);
  EXPECT_EQ(opensAt_, (std::vector<milliseconds>{0ms, 3850ms, 8350ms, 12850ms}));
  EXPECT_EQ(sockets_[0]->cancels(), std::vector<quint16>{1006}) << "a socket that did not open goes with 1006";
  EXPECT_FALSE(service_->activeWsTask());
}

TEST_F(PresenceLoopTest, ReconnectsSoonerAfterASocketThatHadDeliveredFrames) {
  start();
  open(last());
  EXPECT_EQ(service_->activeWsTask().get(), &last());
  emit last().textReceived("{}");
  clock_.advance(100ms);
  close(last());
  EXPECT_FALSE(service_->activeWsTask());
  const auto closedAt = clock_.now();
  clock_.advanceUntil([&] { return sockets_.size() == 2; }, 10s);
  EXPECT_EQ(opensAt_.back() - closedAt, 250ms);

  // This one dies before its first frame: a failure, 0.7 s.
  open(last());
  close(last());
  const auto diedAt = clock_.now();
  clock_.advanceUntil([&] { return sockets_.size() == 3; }, 10s);
  EXPECT_EQ(opensAt_.back() - diedAt, 700ms);
}

TEST_F(PresenceLoopTest, ASilentSocketIsDroppedAfterTwoSilentCycles) {
  start();
  open(last());
  platform::FakeWebSocketTask& socket = last();
  // Each cycle: 6 s, a ping, 6 s without a pong. 12 s of silence is a strike, 24 s drops it.
  clock_.advanceUntil([&] { return !socket.cancels().empty(); }, 60s);
  EXPECT_EQ(socket.cancels(), std::vector<quint16>{1006});
  EXPECT_EQ(socket.pings, 2);
  EXPECT_EQ(clock_.now(), 24s);
  EXPECT_FALSE(service_->activeWsTask());
}

TEST_F(PresenceLoopTest, APongOrAFrameKeepsTheSocket) {
  start();
  open(last());
  platform::FakeWebSocketTask& socket = last();
  int answered = 0;
  for (int cycle = 0; cycle < 5; ++cycle) {
    clock_.advanceUntil([&] { return socket.pings > answered; }, 10s);
    ASSERT_EQ(socket.pings, answered + 1);
    ++answered;
    if (cycle % 2 == 0) {
      emit socket.pong();
    } else {
      clock_.advance(5s);  // no pong, but a frame late in the wait: 5 s of silence is no strike
      emit socket.textReceived("{}");
    }
    clock_.advance(0ms);
  }
  EXPECT_TRUE(socket.cancels().empty());
  EXPECT_EQ(service_->activeWsTask().get(), &socket);
}

TEST_F(PresenceLoopTest, ARestartClosesTheOldSocketAndTheOldTaskEndsQuietly) {
  ZVAccountServices services(AccountHttpClient(), env_);
  service_->setAccountServices(&services);
  startPresence(*service_, *service_->signaling.lastPresenceSpec);
  ASSERT_EQ(sockets_.size(), 1u);
  open(last());
  platform::FakeWebSocketTask& first = last();

  service_->restartPresence();
  EXPECT_EQ(first.cancels(), std::vector<quint16>{1001});
  ASSERT_EQ(sockets_.size(), 2u);
  open(last());
  close(first, 1001);
  clock_.advance(5s);
  // Had the old task gone on, it would have taken the new socket out of its slot and closed it.
  EXPECT_EQ(service_->activeWsTask().get(), &last());
  EXPECT_TRUE(last().cancels().empty());
  EXPECT_EQ(sockets_.size(), 2u);
  service_->signaling.presenceLoopTask.cancel();
  service_->setAccountServices(nullptr);
}

TEST_F(PresenceLoopTest, NothingStartsWithoutATokenOrWithPlainWsToAnotherMachine) {
  service_->setJwtToken(QString());
  start();
  EXPECT_TRUE(handle_.isFinished());
  EXPECT_TRUE(sockets_.empty());

  service_->setJwtToken("token-1");
  service_->preferences.serverURL.set("http://192.0.2.1:8787");
  start();
  clock_.advance(10s);
  EXPECT_TRUE(sockets_.empty()) << "a token never goes over plain ws to another machine";
  EXPECT_FALSE(handle_.isFinished()) << "the address is tried again, as an unusable one is";
}

}  // namespace
}  // namespace zv::app::account

// The screen lock against a stand-in org.freedesktop.ScreenSaver on a private session bus. The stand-in runs on
// its own thread, as a real locker runs in its own process, so that blocking queries from the test get answers;
// it can also hold its answers to GetActive back until the test lets them go, as a busy or hung service does.
#include "app/platform/screen_lock/dbus_screen_lock.hpp"

#include <atomic>
#include <future>
#include <mutex>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QThread>

#include <gtest/gtest.h>

#include "app/platform/testing/secret_service_test_support.hpp"
#include "app/platform/testing/xvfb_test_support.hpp"

namespace zv::app::platform {
namespace {

using testing::waitFor;

const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");

// GetActive answers the state (or, holding, keeps the question unanswered); Lock locks (or, as a service
// without a locker, accepts and does nothing).
class StandInScreenSaver : public QDBusVirtualObject {
 public:
  explicit StandInScreenSaver(bool lockTakesEffect, bool holdAnswers = false)
      : lockTakesEffect_(lockTakesEffect), holding_(holdAnswers) {}
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != kInterface) return false;
    if (message.member() == QLatin1String("GetActive")) {
      std::lock_guard lock(mutex_);
      ++questions;
      if (holding_) {
        message.setDelayedReply(true);
        held_.push_back(message);
      } else {
        connection.send(message.createReply(QVariant(active.load())));
      }
      return true;
    }
    if (message.member() == QLatin1String("Lock")) {
      ++lockRequests;
      connection.send(message.createReply());
      if (lockTakesEffect_) setActive(connection, true);
      return true;
    }
    return false;
  }
  void setActive(const QDBusConnection& connection, bool value) {
    active = value;
    auto signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("ActiveChanged"));
    signal << value;
    connection.send(signal);
  }
  // Answers the questions held with the state, and every later one at once.
  void answerHeld(const QDBusConnection& connection) {
    std::lock_guard lock(mutex_);
    holding_ = false;
    for (const auto& question : held_) connection.send(question.createReply(QVariant(active.load())));
    held_.clear();
  }
  std::size_t heldQuestions() {
    std::lock_guard lock(mutex_);
    return held_.size();
  }
  std::atomic<bool> active{false};
  std::atomic<int> lockRequests{0};
  std::atomic<int> questions{0};

 private:
  bool lockTakesEffect_;
  std::mutex mutex_;
  bool holding_;
  std::vector<QDBusMessage> held_;
};

// The stand-in's own connection, thread and bus name.
class StandIn {
 public:
  explicit StandIn(bool lockTakesEffect, bool holdAnswers = false) : service(lockTakesEffect, holdAnswers) {
    thread_.start();
    service.moveToThread(&thread_);
    connection_ = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("zv-standin-screensaver")));
    connection_->registerVirtualObject(kPath, &service);
    registered_ = connection_->registerService(QStringLiteral("org.freedesktop.ScreenSaver"));
  }
  ~StandIn() {
    connection_->unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
    connection_->unregisterObject(kPath);
    connection_.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("zv-standin-screensaver"));
    thread_.quit();
    thread_.wait();
  }
  bool registered() const { return registered_; }
  void setActive(bool value) { service.setActive(*connection_, value); }
  void answerHeld() { service.answerHeld(*connection_); }
  StandInScreenSaver service;

 private:
  QThread thread_;
  std::unique_ptr<QDBusConnection> connection_;
  bool registered_ = false;
};

class DBusScreenLockTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(testing::SecretServiceSession::shared().ready()) << "no private bus"; }
  // Runs fn off the main thread, as the host's queues do, while the main thread keeps serving events.
  template <class Fn>
  auto offMain(Fn fn) {
    auto result = std::async(std::launch::async, fn);
    while (result.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
      QCoreApplication::processEvents();
    }
    return result.get();
  }
  static bool pumpUntil(const std::function<bool()>& pred) {
    return waitFor([&] {
      QCoreApplication::processEvents();
      return pred();
    });
  }
  DBusScreenLock::Options options{false, 2000};
};

TEST_F(DBusScreenLockTest, ReadsTheStateAndReportsChangesOnTheMainThread) {
  StandIn standIn(true);
  ASSERT_TRUE(standIn.registered());
  DBusScreenLock lock(options);
  std::vector<bool> changes;
  lock.setOnChange([&](bool locked) {
    EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
    changes.push_back(locked);
  });
  EXPECT_FALSE(offMain([&] { return lock.isLocked(); }));
  standIn.setActive(true);
  ASSERT_TRUE(pumpUntil([&] { return changes.size() == 1; }));
  EXPECT_TRUE(offMain([&] { return lock.isLocked(); }));
  standIn.setActive(false);
  ASSERT_TRUE(pumpUntil([&] { return changes.size() == 2; }));
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

// The host's input and media threads read the state between events: a service that has not answered yet holds
// none of them up. The state asked for when the lock was made arrives later and counts as a change.
TEST_F(DBusScreenLockTest, TheStateIsReadWithoutWaitingForTheServiceAndItsLateAnswerCounts) {
  StandIn standIn(true, true);
  ASSERT_TRUE(standIn.registered());
  standIn.service.active = true;
  // The lock's own wait for the answer outlasts the test's hold.
  DBusScreenLock lock({false, 120'000});
  std::vector<bool> changes;
  lock.setOnChange([&](bool locked) { changes.push_back(locked); });
  ASSERT_TRUE(pumpUntil([&] { return standIn.service.heldQuestions() == 1; })) << "the lock asks once when made";

  EXPECT_FALSE(offMain([&] { return lock.isLocked(); })) << "nothing has said yet";
  EXPECT_EQ(standIn.service.heldQuestions(), 1u) << "the read came back with the service's answer still held";
  EXPECT_EQ(standIn.service.questions, 1) << "and asked nothing itself";

  standIn.answerHeld();
  ASSERT_TRUE(pumpUntil([&] { return changes.size() == 1; }));
  EXPECT_EQ(changes, std::vector<bool>{true});
  EXPECT_TRUE(offMain([&] { return lock.isLocked(); }));
  EXPECT_EQ(standIn.service.questions, 1);
}

TEST_F(DBusScreenLockTest, ALockIsConfirmedByItsEffectAndOneWithoutEffectIsAnError) {
  {
    StandIn standIn(true);
    ASSERT_TRUE(standIn.registered());
    DBusScreenLock lock(options);
    const auto locked = offMain([&] { return lock.lockAndConfirm(1000); });
    EXPECT_TRUE(locked) << locked.error();
    EXPECT_EQ(standIn.service.lockRequests, 1);
  }
  {
    // The service takes the request but nothing locks: reported after the second it was given.
    StandIn standIn(false);
    ASSERT_TRUE(standIn.registered());
    DBusScreenLock lock(options);
    const auto locked = offMain([&] { return lock.lockAndConfirm(1000); });
    ASSERT_FALSE(locked);
    EXPECT_NE(locked.error().find("not locked within 1000 ms"), std::string::npos) << locked.error();
    EXPECT_EQ(standIn.service.lockRequests, 1);
  }
}

TEST_F(DBusScreenLockTest, WithoutAServiceTheScreenCountsAsUnlockedAndALockFails) {
  DBusScreenLock lock(options);
  EXPECT_FALSE(offMain([&] { return lock.isLocked(); }));
  const auto locked = offMain([&] { return lock.lockAndConfirm(200); });
  ASSERT_FALSE(locked);
  EXPECT_NE(locked.error().find("no service took the lock request"), std::string::npos) << locked.error();
}

}  // namespace
}  // namespace zv::app::platform

#pragma once
// A ZVCoreService on the recording fake core, with doubles for everything it is made with. A test raises slots
// as the core would (through the table the service gave the core) and reads what the service told the core.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/bridge/core_service.hpp"
#include "app/bridge/test_support.hpp"
#include "app/fake_core/fake_core.hpp"
#include "app/platform/websocket/fake_web_socket_task.hpp"
#include "app/support/testing.hpp"
#include "app/support/virtual_clock.hpp"

namespace zv::app::bridge::testing {

// A peer's device identifier in lower case, as the device list gives it.
inline const QString kHost = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001");
inline const QString kOther = QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002");

// An account module whose presence loop only sleeps (an hour); counts how often it was started.
struct IdlePresence : AccountServices {
  support::TaskHandle startPresenceLoop(ZVCoreService& service) override;
  QCoro::Task<> postAnalyticsEvent(ZVCoreService&, QString, QByteArray) override { co_return; }
  void postLogout(ZVCoreService&, QStringList, QString, QString) override {}
  int starts = 0;
};

class ServiceFixture : public ::testing::Test {
 protected:
  ~ServiceFixture() override;

  // Makes the service (settings and keychain may be prepared before).
  void makeService(bool defaultRoleIsDesktop = true);
  // Destroys the service now (a fixture whose members must outlive it calls this first).
  void destroyService();
  ZVCoreService& svc() { return *service_; }
  ZvNodeHandle node() const { return node_; }
  // The slots, as the core calls them; settle() runs what they posted.
  CBridgeCallback core() const { return fakecore::table(node_); }
  static void settle() { support::testing::settle(); }

  std::vector<std::string> calls(const std::string& function) const { return fakecore::callsOf(node_, function); }
  void clearCalls() { fakecore::clearCalls(node_); }
  std::vector<QString> logMessages() const;
  // An active signaling socket double and a signed-in, connected service.
  std::shared_ptr<platform::FakeWebSocketTask> connectSignaling();
  // A client session shown for kHost.
  void showSession(const QString& sessionId = QStringLiteral("s1"));
  // Makes the fake core's hosted session be with device.
  void hostSessionWith(const QString& device);
  // A device record for the device list.
  static RemoteDeviceModel device(const QString& id, bool online = true, const QString& role = QStringLiteral("host"));

  ServiceParts parts;
  std::shared_ptr<RecordingHostDelegate> delegate = std::make_shared<RecordingHostDelegate>();

 private:
  std::unique_ptr<ZVCoreService> service_;
  ZvNodeHandle node_ = nullptr;
};

// A service whose task sleeps run on a clock the test advances.
class VirtualTimeFixture : public ServiceFixture {
 protected:
  ~VirtualTimeFixture() override { destroyService(); }
  // Advances the clock to `at` after the clock's start.
  void at(std::chrono::milliseconds at) { clock.advance(at - clock.now()); }

  support::VirtualClock clock;
};

// Runs a coroutine to its first suspension and keeps its result when it ends.
template <class T>
std::shared_ptr<std::optional<T>> start(QCoro::Task<T>&& task) {
  auto out = std::make_shared<std::optional<T>>();
  [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> o) -> QCoro::Task<> { *o = co_await t; }(std::move(task), out);
  return out;
}

// The same for a coroutine without a result: true once it has ended.
inline std::shared_ptr<bool> start(QCoro::Task<>&& task) {
  auto done = std::make_shared<bool>(false);
  [](QCoro::Task<> t, std::shared_ptr<bool> d) -> QCoro::Task<> {
    co_await t;
    *d = true;
  }(std::move(task), done);
  return done;
}

}  // namespace zv::app::bridge::testing

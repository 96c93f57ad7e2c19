// The session's returns from python3-dbusmock's logind on a private system bus, and a screen saver of the test's
// own on a private session bus: waking from sleep and the screens waking are reported, falling asleep is not.
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>

#include <gtest/gtest.h>

#include "app/platform/session_events/dbus_session_events.hpp"
#include "app/platform/testing/private_bus_test_support.hpp"
#include "app/support/testing.hpp"

namespace zv::app::platform {
namespace {

using testing::DBusMockService;
using testing::PrivateBus;
using Reason = SessionEvents::Reason;

TEST(DBusSessionEvents, ReportsWakeAndScreensWakeButNotSleep) {
  PrivateBus system("system");
  PrivateBus session("session");
  DBusMockService logind(system, "system", "logind");
  ASSERT_TRUE(logind.ready("org.freedesktop.login1"));
  QDBusConnection systemBus =
      QDBusConnection::connectToBus(QString::fromStdString(system.address()), QStringLiteral("zv-events-system"));
  QDBusConnection sessionBus =
      QDBusConnection::connectToBus(QString::fromStdString(session.address()), QStringLiteral("zv-events-session"));
  DBusSessionEvents events(systemBus, sessionBus);
  std::vector<Reason> seen;
  QObject::connect(&events, &SessionEvents::cameBack, [&](Reason r) { seen.push_back(r); });

  ASSERT_TRUE(logind.call("org.freedesktop.login1", "/org/freedesktop/login1", "EmitSignal",
                          {"org.freedesktop.login1.Manager", "PrepareForSleep", "b", "[<true>]"}));
  ASSERT_TRUE(logind.call("org.freedesktop.login1", "/org/freedesktop/login1", "EmitSignal",
                          {"org.freedesktop.login1.Manager", "PrepareForSleep", "b", "[<false>]"}));
  ASSERT_TRUE(support::testing::eventually([&] { return !seen.empty(); }));

  QDBusConnection saver =
      QDBusConnection::connectToBus(QString::fromStdString(session.address()), QStringLiteral("zv-saver"));
  for (const bool active : {true, false}) {
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                     QStringLiteral("org.freedesktop.ScreenSaver"),
                                                     QStringLiteral("ActiveChanged"));
    signal << active;
    ASSERT_TRUE(saver.send(signal));
  }
  ASSERT_TRUE(support::testing::eventually([&] { return seen.size() >= 2; }));
  support::testing::settle();
  EXPECT_EQ(seen, (std::vector<Reason>{Reason::systemWoke, Reason::screensWoke}));
}

}  // namespace
}  // namespace zv::app::platform

// The power layers against python3-dbusmock's logind and UPower on a private system bus: a hold is an inhibitor
// logind lists while it is held; the power source follows UPower's OnBattery, and without UPower says nothing.
#include <QDBusMessage>
#include <QDBusReply>

#include <gtest/gtest.h>

#include "app/platform/power/logind_keep_awake.hpp"
#include "app/platform/power/upower_power_source.hpp"
#include "app/platform/testing/private_bus_test_support.hpp"
#include "app/support/testing.hpp"

namespace zv::app::platform {
namespace {

using testing::DBusMockService;
using testing::PrivateBus;

QDBusConnection connect(const PrivateBus& bus, const char* name) {
  return QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QString::fromLatin1(name));
}

int inhibitorCount(QDBusConnection& bus) {
  QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
                                                     QStringLiteral("/org/freedesktop/login1"),
                                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                                     QStringLiteral("ListInhibitors"));
  const QDBusMessage reply = bus.call(call);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return -1;
  const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
  int count = 0;
  list.beginArray();
  while (!list.atEnd()) {
    QString what, who, why, mode;
    uint uid = 0, pid = 0;
    list.beginStructure();
    list >> what >> who >> why >> mode >> uid >> pid;
    list.endStructure();
    ++count;
  }
  list.endArray();
  return count;
}

TEST(LogindKeepAwake, HoldsOneInhibitorWhileHeld) {
  PrivateBus bus("system");
  DBusMockService logind(bus, "system", "logind");
  ASSERT_TRUE(logind.ready("org.freedesktop.login1"));
  QDBusConnection connection = connect(bus, "zv-keep-awake");
  LogindKeepAwake hold(connection);

  EXPECT_TRUE(hold.acquire(QStringLiteral("ZVRemote 保持在线以便远程连接本机")));
  EXPECT_TRUE(hold.acquire(QStringLiteral("again")));
  EXPECT_TRUE(hold.isHeld());
  EXPECT_EQ(inhibitorCount(connection), 1);
  hold.release();
  EXPECT_FALSE(hold.isHeld());
  EXPECT_TRUE(support::testing::eventually([&] { return inhibitorCount(connection) == 0; }));
}

TEST(LogindKeepAwake, WithoutLogindNothingIsHeld) {
  PrivateBus bus("system");
  QDBusConnection connection = connect(bus, "zv-keep-awake-none");
  LogindKeepAwake hold(connection);
  EXPECT_FALSE(hold.acquire(QStringLiteral("reason")));
  EXPECT_FALSE(hold.isHeld());
}

TEST(UPowerPowerSource, FollowsOnBatteryAndSaysNothingWithoutUPower) {
  PrivateBus bus("system");
  QDBusConnection connection = connect(bus, "zv-power");
  {
    UPowerPowerSource none(connection);
    EXPECT_EQ(none.onMainsPower(), std::nullopt);
  }
  DBusMockService upower(bus, "system", "upower", R"({"OnBattery": true})");
  ASSERT_TRUE(upower.ready("org.freedesktop.UPower"));
  UPowerPowerSource source(connection);
  int changes = 0;
  QObject::connect(&source, &PowerSource::changed, [&] { ++changes; });
  EXPECT_EQ(source.onMainsPower(), false);
  ASSERT_TRUE(upower.call("org.freedesktop.UPower", "/org/freedesktop/UPower", "UpdateProperties",
                          {"org.freedesktop.UPower", "{'OnBattery': <false>}"}));
  EXPECT_TRUE(support::testing::eventually([&] { return changes > 0; }));
  EXPECT_EQ(source.onMainsPower(), true);
}

}  // namespace
}  // namespace zv::app::platform

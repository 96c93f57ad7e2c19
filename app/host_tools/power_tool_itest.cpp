// Power actions against python3-dbusmock's logind on a private system bus (never a real machine's): the call
// each action makes, the replies, and the failure texts when logind refuses or cannot sleep now.
#include <QDBusArgument>
#include <QDBusMessage>

#include <gtest/gtest.h>

#include "app/host_tools/host_tool_texts.hpp"
#include "app/host_tools/power_tool.hpp"
#include "app/platform/power/logind_power_actions.hpp"
#include "app/platform/testing/private_bus_test_support.hpp"
#include "app/support/json.hpp"
#include "app/support/testing.hpp"

namespace zv::app::host_tools {
namespace {

using platform::testing::DBusMockService;
using platform::testing::PrivateBus;

const char* const kLogind = "org.freedesktop.login1";
const char* const kManagerPath = "/org/freedesktop/login1";

class PowerToolTest : public ::testing::Test {
 protected:
  void start(const std::string& parameters = {}) {
    logind = std::make_unique<DBusMockService>(bus, "system", "logind", parameters);
    ASSERT_TRUE(logind->ready(kLogind));
    connection = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("zv-power"));
    tool = std::make_unique<PowerTool>(PowerSettings{
        .power = std::make_shared<platform::LogindPowerActions>(connection),
        .lockScreen = [this] { locks.fetch_add(1); },
        .lockDelay = std::chrono::milliseconds(50),
        .sleepDelay = std::chrono::milliseconds(50)});
  }
  void TearDown() override {
    tool.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("zv-power"));
  }
  HostToolReply act(const QString& action) {
    const auto params = support::json::toJsonString(action);
    const QString json = QStringLiteral("{\"action\":%1}").arg(host_tools::jsonText(params));
    return support::testing::await(tool->handle({"dev", "power.action", json.toUtf8(), std::nullopt}));
  }
  // The manager's methods logind was asked, in order.
  QStringList calls() {
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kLogind), QString::fromLatin1(kManagerPath),
                                                       QStringLiteral("org.freedesktop.DBus.Mock"),
                                                       QStringLiteral("GetCalls"));
    const QDBusMessage reply = connection.call(call);
    QStringList names;
    if (reply.arguments().isEmpty()) return names;
    const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
      qulonglong when = 0;
      QString method;
      list.beginStructure();
      list >> when >> method;
      list.beginArray();
      while (!list.atEnd()) {
        QDBusVariant argument;
        list >> argument;
      }
      list.endArray();
      list.endStructure();
      if (method != u"ListInhibitors") names << method;
    }
    list.endArray();
    return names;
  }
  static QString message(const HostToolReply& r) {
    const auto m = support::json::decode<peer_rpc::RemotePowerResponse>(r.json);
    return m ? m->message : QString();
  }

  PrivateBus bus{"system"};
  std::unique_ptr<DBusMockService> logind;
  QDBusConnection connection{QString()};
  std::unique_ptr<PowerTool> tool;
  std::atomic<int> locks{0};
};

TEST_F(PowerToolTest, EachActionMakesItsCall) {
  start();
  auto r = act("restart");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(message(r), texts::restartSent());
  r = act("shutdown");
  EXPECT_EQ(message(r), texts::shutdownSent());
  r = act("sleep");
  EXPECT_EQ(message(r), texts::goingToSleep());
  EXPECT_TRUE(support::testing::eventually([&] { return calls().contains("Suspend"); }));
  EXPECT_EQ(calls(), (QStringList{"Reboot", "PowerOff", "CanSuspend", "Suspend"}));

  r = act("lock_screen");
  EXPECT_EQ(message(r), texts::screenLocked());
  EXPECT_TRUE(support::testing::eventually([&] { return locks.load() == 1; }));
}

TEST_F(PowerToolTest, UnknownActionsAndBadRecordsAreRefused) {
  start();
  for (const QString& action : QStringList{"Restart", "", "logout"}) {
    const auto r = act(action);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.json, errorReply(texts::unsupportedPowerAction() + action).json);
  }
  const auto bad = support::testing::await(tool->handle({"dev", "power.action", R"({"action":5})", std::nullopt}));
  EXPECT_EQ(bad.json, errorReply(texts::badPowerRequest()).json);
  EXPECT_TRUE(calls().isEmpty());
}

TEST_F(PowerToolTest, ASleepThatCannotStartIsAFailure) {
  start(R"({"CanSuspend": "na"})");
  const auto r = act("sleep");
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.json.contains("无法执行远程睡眠：")) << r.json.toStdString();
  EXPECT_EQ(calls(), QStringList{"CanSuspend"});
}

TEST_F(PowerToolTest, ARefusedRestartTellsLogindsReason) {
  start();
  ASSERT_TRUE(logind->call(kLogind, kManagerPath, "AddMethod",
                           {"'org.freedesktop.login1.Manager'", "'Reboot'", "'b'", "''",
                            "'raise dbus.exceptions.DBusException(\"Interactive authentication required.\", "
                            "name=\"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired\")'"}));
  const auto r = act("restart");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.json, errorReply(texts::powerActionFailed(QString::fromUtf8("重启"),
                                                        "Interactive authentication required."))
                        .json);
}

TEST(PowerToolWithoutLogind, EveryStepHasATimeLimitAndFails) {
  PrivateBus bus("system");
  auto connection = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("zv-none"));
  PowerSettings settings;
  settings.power = std::make_shared<platform::LogindPowerActions>(connection);
  PowerTool tool(settings);
  const auto r = support::testing::await(tool.handle({"dev", "power.action", R"({"action":"shutdown"})", std::nullopt}));
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.json.contains("无法执行远程关机：")) << r.json.toStdString();
}

}  // namespace
}  // namespace zv::app::host_tools

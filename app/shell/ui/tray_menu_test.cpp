// The tray menu over its model on a service over the recording core: it is rebuilt each time it opens, its stop asks the core to
// end the hosted session, and the session's end takes the stop away; the switch, settings, updates and quit reach
// what they act on.
#include <gmock/gmock.h>

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

#include "app/fake_core/service_fixture.hpp"
#include "app/platform/permissions/fake_permission_probe.hpp"
#include "app/shell/ui/tray_menu.hpp"

namespace zv::app::shell {
namespace {

using bridge::testing::ServiceFixture;
using ::testing::ElementsAre;

struct RecordingUpdates : MenuBarUpdates {
  std::optional<KnownUpdate> knownUpdate() const override { return known; }
  bool hasUpdateService() const override { return true; }
  void checkForUpdates() override { ++checks; }
  std::optional<KnownUpdate> known;
  int checks = 0;
};

class TrayMenuTest : public ServiceFixture {
 protected:
  void SetUp() override {
    makeService();
    model = std::make_unique<TrayMenuModel>(TrayMenuEnvironment{
        .core = &svc(),
        .probe = &probe,
        .updates = &updates,
        .showMainWindow = [this] { ++fronts; return windowExists; },
        .openMainWindow = [this] { ++opens; },
        .openSettings = [this] { ++settings; },
        .quit = [this] { ++quits; }});
    tray = std::make_unique<TrayMenu>(*model);
  }
  void TearDown() override {
    tray.reset();
    model.reset();
  }

  QStringList texts() const {
    QStringList out;
    for (QAction* a : tray->menu()->actions()) out << (a->isSeparator() ? QStringLiteral("---") : a->text());
    return out;
  }
  // Opens the menu as the tray would (which rebuilds it) and triggers the entry with text.
  void choose(const QString& text) {
    emit tray->menu()->aboutToShow();
    for (QAction* a : tray->menu()->actions()) {
      if (a->text() == text) {
        ASSERT_TRUE(a->isEnabled()) << text.toStdString();
        a->trigger();
        settle();
        return;
      }
    }
    FAIL() << "no entry " << text.toStdString();
  }

  platform::FakePermissionProbe probe;
  RecordingUpdates updates;
  std::unique_ptr<TrayMenuModel> model;
  std::unique_ptr<TrayMenu> tray;
  bool windowExists = true;
  int fronts = 0, opens = 0, settings = 0, quits = 0;
};

TEST_F(TrayMenuTest, StoppingTheControlEndsTheHostedSessionAndTheEndTakesTheStopAway) {
  connectSignaling();
  core().on_host_session_started(core().context, "h1", "书房的笔记本", 30, 8000, 0);
  settle();
  emit tray->menu()->aboutToShow();
  EXPECT_TRUE(texts().contains(QStringLiteral("正在被「书房的笔记本」远程连接")));
  choose(QStringLiteral("立即断开当前远控"));
  EXPECT_THAT(calls("zv_node_stop_host_session"), ElementsAre("manual_stop"));

  // The core reports the end it made; the application clears the caller and the menu loses both lines.
  core().on_host_session_ended(core().context, "h1", "manual_stop");
  settle();
  EXPECT_EQ(svc().hostSession.activeHostCaller.get(), std::nullopt);
  emit tray->menu()->aboutToShow();
  EXPECT_FALSE(texts().contains(QStringLiteral("立即断开当前远控")));
  EXPECT_EQ(texts().at(1), QStringLiteral("状态：在线待命"));
}

TEST_F(TrayMenuTest, TheGrantsAreCheckedAgainAtEveryOpening) {
  connectSignaling();
  probe.input = false;
  emit tray->menu()->aboutToShow();
  EXPECT_EQ(texts().at(1), QStringLiteral("状态：待完成本机权限授权"));
  EXPECT_TRUE(texts().contains(QStringLiteral("前往完成权限引导")));
  probe.input = true;
  emit tray->menu()->aboutToShow();
  EXPECT_EQ(texts().at(1), QStringLiteral("状态：在线待命"));
  choose(QStringLiteral("打开主界面"));
  EXPECT_EQ(fronts, 1);
  EXPECT_EQ(opens, 0);
  windowExists = false;
  choose(QStringLiteral("打开主界面"));
  EXPECT_EQ(opens, 1) << "no window to front: a new one is opened";
}

TEST_F(TrayMenuTest, TheSwitchSettingsUpdatesAndQuit) {
  const bool before = svc().preferences.allowHostControl().get();
  choose(QStringLiteral("允许同账号控制本设备"));
  EXPECT_EQ(svc().preferences.allowHostControl().get(), !before);
  emit tray->menu()->aboutToShow();
  for (QAction* a : tray->menu()->actions()) {
    if (a->text() == QStringLiteral("允许同账号控制本设备")) {
      EXPECT_EQ(a->isChecked(), !before);
    }
    if (a->text() == QStringLiteral("退出 ZVRemote")) {
      EXPECT_EQ(a->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    }
  }

  choose(QStringLiteral("设置..."));
  EXPECT_EQ(settings, 1);
  choose(QStringLiteral("检查更新..."));
  EXPECT_EQ(settings, 2);
  EXPECT_EQ(updates.checks, 1) << "the check the user asked for runs while the settings show it";
  updates.known = KnownUpdate{QStringLiteral("2.0.1"), QStringLiteral("120")};
  choose(QStringLiteral("发现新版本 v2.0.1 (120) — 前往更新"));
  EXPECT_EQ(settings, 3);
  EXPECT_EQ(updates.checks, 1);
  choose(QStringLiteral("退出 ZVRemote"));
  EXPECT_EQ(quits, 1);
}

TEST_F(TrayMenuTest, TheIconShowsWhetherThisHostIsControlled) {
  const qint64 idle = tray->icon()->icon().cacheKey();
  core().on_host_session_started(core().context, "h1", "Desk", 30, 8000, 0);
  settle();
  const qint64 controlled = tray->icon()->icon().cacheKey();
  EXPECT_NE(controlled, idle);
  core().on_host_session_ended(core().context, "h1", "client_hangup");
  settle();
  EXPECT_NE(tray->icon()->icon().cacheKey(), controlled);
}

}  // namespace
}  // namespace zv::app::shell

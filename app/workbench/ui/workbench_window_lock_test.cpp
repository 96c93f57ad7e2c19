// The main window with the lock: the lock screen covers a session that is on screen, takes the keyboard (what the
// user types goes into its entry and never to the session), and gives the session back once unlocked. And the
// notice the window shows above its screens until it is dismissed.
#include "app/workbench/ui/workbench_window.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/fake_core/service_fixture.hpp"
#include "app/platform/keychain/fake_keychain.hpp"
#include "app/platform/permissions/fake_permission_probe.hpp"
#include "app/platform/system_auth/fake_system_authenticator.hpp"
#include "app/ui_kit/message_row.hpp"

namespace zv::app::workbench::ui {
namespace {

class WorkbenchWindowLockTest : public bridge::testing::ServiceFixture {
 protected:
  void SetUp() override { makeService(); }
  void TearDown() override {
    window_.reset();
    model_.reset();
    lock_.reset();
    actions_.reset();
    destroyService();
  }

  void makeWindow() {
    lock_ = std::make_unique<client_lock::ClientLock>(client_lock::ClientLockEnvironment{&settings_, &keychain_});
    actions_ = std::make_unique<account::AccountActions>(svc(), account::AccountHttpClient{});
    WorkbenchEnvironment env;
    env.accountActions = actions_.get();
    env.permissions = &probe_;
    env.defaultStreamPreset = &preset_;
    env.isClientLocked = &lock_->isClientLocked();
    env.clientLock = lock_.get();
    env.systemAuth = &system_;
    env.describeDevice = [] { return bridge::SavedPresenceSpec{}; };
    env.startPresence = [](bridge::ZVCoreService&, const bridge::SavedPresenceSpec&) {};
    model_ = std::make_unique<WorkbenchModel>(svc(), env);
    window_ = std::make_unique<WorkbenchWindow>(*model_);
  }

  QTemporaryDir dir_;
  QSettings settings_{dir_.filePath(QStringLiteral("zvremote.ini")), QSettings::IniFormat};
  platform::FakeKeychain keychain_;
  platform::FakeSystemAuthenticator system_;
  platform::FakePermissionProbe probe_;
  support::Property<std::uint8_t> preset_{1};
  std::unique_ptr<client_lock::ClientLock> lock_;
  std::unique_ptr<account::AccountActions> actions_;
  std::unique_ptr<WorkbenchModel> model_;
  std::unique_ptr<WorkbenchWindow> window_;
};

TEST_F(WorkbenchWindowLockTest, TheLockCoversASessionAndTakesItsInput) {
  makeWindow();
  svc().setJwtToken(QStringLiteral("token-1"));
  svc().clientSession.isRemoteDesktopPresented.set(true);
  svc().clientSession.activeClientSessionId.set(QStringLiteral("s-1"));
  window_->show();
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  auto* stack = window_->findChild<QStackedWidget*>();
  ASSERT_EQ(stack->currentWidget(), window_->page(Screen::session));

  lock_->lockNow();
  ASSERT_EQ(stack->currentWidget(), window_->page(Screen::clientLock));
  EXPECT_FALSE(window_->page(Screen::session)->isVisible()) << "the session is covered";
  clearCalls();
  QTest::keyClicks(QApplication::focusWidget(), "typed");
  QTest::mouseClick(window_.get(), Qt::LeftButton, {}, QPoint(20, 20));
  auto* entry = window_->page(Screen::clientLock)->findChild<QLineEdit*>(QStringLiteral("lockPasswordEdit"));
  EXPECT_EQ(entry->text(), "typed") << "the keyboard goes to the lock";
  for (const char* input : {"zv_client_send_key_hid", "zv_client_send_macos_keycode", "zv_client_send_text",
                            "zv_client_send_mouse_button", "zv_client_send_mouse_norm"}) {
    EXPECT_TRUE(calls(input).empty()) << input;
  }
  EXPECT_TRUE(svc().clientSession.activeClientSessionId.get().has_value()) << "the session keeps running";

  lock_->finishSystemUnlock(true);
  EXPECT_EQ(stack->currentWidget(), window_->page(Screen::session));
}

TEST_F(WorkbenchWindowLockTest, ANoticeShowsAboveTheScreensUntilDismissed) {
  makeWindow();
  window_->show();
  auto* bar = window_->findChild<QWidget*>(QStringLiteral("windowNotice"));
  ASSERT_TRUE(bar);
  EXPECT_FALSE(bar->isVisible());
  model_->showNotice(QStringLiteral("本桌面没有可以打开它的程序，请手动打开：/home/u/接收"));
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(window_->findChild<ui_kit::QXMessageRow*>(QStringLiteral("windowNoticeText"))->text(),
            QStringLiteral("本桌面没有可以打开它的程序，请手动打开：/home/u/接收"));
  window_->findChild<QAbstractButton*>(QStringLiteral("windowNoticeDismiss"))->click();
  EXPECT_FALSE(bar->isVisible());
  EXPECT_FALSE(model_->notice().get());
}

}  // namespace
}  // namespace zv::app::workbench::ui

// The lock screen unlocked by the system's own check over PAM (pam_wrapper with the test's own service): a wrong
// login password leaves it locked with the hint, the right one opens it.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/client_lock/ui/client_lock_screen.hpp"
#include "app/platform/keychain/fake_keychain.hpp"
#include "app/platform/system_auth/pam_authenticator.hpp"
#include "app/platform/testing/pam_wrapper_test_support.hpp"
#include "app/support/testing.hpp"

namespace zv::app::client_lock::ui {
namespace {

using support::testing::eventually;

// Answers the next dialog of the system check with answer.
void answerDialog(const char* answer) {
  QDialog* dialog = nullptr;
  ASSERT_TRUE(eventually([&] {
    dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    return dialog != nullptr;
  }));
  auto* entry = dialog->findChild<QLineEdit*>(QStringLiteral("systemAuthEntry"));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->echoMode(), QLineEdit::Password);
  QTest::keyClicks(entry, answer);
  QTest::keyClick(entry, Qt::Key_Return);
}

TEST(ClientLockScreenPam, TheLoginPasswordThroughPamUnlocks) {
  if (!platform::testing::underPamWrapper()) {
    ZV_EXPECT_PASSES_UNDER_PAM_WRAPPER();
    return;
  }
  QTemporaryDir dir;
  QSettings settings(dir.filePath(QStringLiteral("zvremote.ini")), QSettings::IniFormat);
  platform::FakeKeychain keychain;
  ClientLock lock({&settings, &keychain});
  lock.lockNow();
  platform::PamAuthenticator pam(QString::fromLatin1(platform::testing::kPamTestService));
  LockScreenModel model(lock, pam);
  ClientLockScreen screen(model);
  screen.show();
  auto* button = screen.findChild<QAbstractButton*>(QStringLiteral("systemUnlockButton"));
  ASSERT_TRUE(button);

  QTest::mouseClick(button, Qt::LeftButton);
  answerDialog("not it");
  ASSERT_TRUE(eventually([&] { return model.errorHint().get().has_value(); }));
  EXPECT_EQ(*model.errorHint().get(), QStringLiteral("系统验证未通过，请输入安全密码"));
  EXPECT_TRUE(lock.isClientLocked().get());

  QTest::mouseClick(button, Qt::LeftButton);
  answerDialog(platform::testing::kPamTestPassword);
  ASSERT_TRUE(eventually([&] { return !lock.isClientLocked().get(); }));
  EXPECT_FALSE(model.errorHint().get());
}

}  // namespace
}  // namespace zv::app::client_lock::ui

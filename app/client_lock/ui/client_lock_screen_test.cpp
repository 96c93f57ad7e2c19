// The lock screen and the password sheet driven through their widgets over a lock on a keychain in memory and a
// scripted system check: a wrong password keeps the entry and shows the hint, the right one clears it and
// unlocks; the unlock button waits for text; the system check's dialog answers; changing the password asks for
// the current one; locking closes the sheet.
#include "app/client_lock/ui/client_lock_screen.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/client_lock/ui/set_password_sheet.hpp"
#include "app/platform/keychain/fake_keychain.hpp"
#include "app/platform/system_auth/fake_system_authenticator.hpp"
#include "app/support/testing.hpp"

namespace zv::app::client_lock::ui {
namespace {

using support::testing::eventually;
using support::testing::await;

class LockWidgetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lock_ = std::make_unique<ClientLock>(ClientLockEnvironment{&settings_, &keychain_});
    ASSERT_TRUE(await(lock_->setPassword(QStringLiteral("四个字符"))));
    ASSERT_TRUE(lock_->setClientLockEnabled(true));
    lock_->lockNow();
    model_ = std::make_unique<LockScreenModel>(*lock_, system_);
    screen_ = std::make_unique<ClientLockScreen>(*model_);
    screen_->resize(900, 600);
    screen_->show();
    screen_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen_.get()));
  }
  template <class T>
  T* find(QWidget* root, const char* name) {
    T* child = root->findChild<T*>(QString::fromLatin1(name));
    EXPECT_TRUE(child) << name;
    return child;
  }
  QLineEdit* field() { return find<QLineEdit>(screen_.get(), "lockPasswordEdit"); }
  QString hints() { return find<QLabel>(screen_.get(), "lockHints")->text(); }
  static QDialog* openDialog() {
    QDialog* found = nullptr;
    eventually([&] {
      found = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      return found != nullptr;
    });
    return found;
  }

  QTemporaryDir dir_;
  QSettings settings_{dir_.filePath(QStringLiteral("zvremote.ini")), QSettings::IniFormat};
  platform::FakeKeychain keychain_;
  platform::FakeSystemAuthenticator system_;
  std::unique_ptr<ClientLock> lock_;
  std::unique_ptr<LockScreenModel> model_;
  std::unique_ptr<ClientLockScreen> screen_;
};

TEST_F(LockWidgetsTest, AWrongPasswordKeepsTheEntryAndTheRightOneUnlocks) {
  auto* unlock = find<QAbstractButton>(screen_.get(), "unlockButton");
  EXPECT_FALSE(unlock->isEnabled()) << "nothing typed yet";
  EXPECT_TRUE(field()->hasFocus()) << "the lock takes the keyboard";
  QTest::keyClicks(field(), "wrong");
  EXPECT_TRUE(unlock->isEnabled());
  QTest::keyClick(field(), Qt::Key_Return);
  ASSERT_TRUE(eventually([&] { return hints().contains(QStringLiteral("安全密码不正确，请重试")); }));
  EXPECT_EQ(field()->text(), "wrong");
  EXPECT_TRUE(hints().contains(QStringLiteral("请 1 秒后再试")));
  EXPECT_FALSE(unlock->isEnabled()) << "during the wait";
  ASSERT_TRUE(eventually([&] { return unlock->isEnabled(); }));

  field()->clear();
  field()->insert(QStringLiteral("四个字符"));
  QTest::mouseClick(unlock, Qt::LeftButton);
  ASSERT_TRUE(eventually([&] { return !lock_->isClientLocked().get(); }));
  EXPECT_EQ(field()->text(), "");
  EXPECT_EQ(hints(), "");
}

TEST_F(LockWidgetsTest, TheSystemCheckAsksInADialogAndUnlocksOrSaysWhyNot) {
  system_.questions = {{platform::SystemAuthMessage::Kind::error, QStringLiteral("<b>Password expired soon</b>")},
                       {platform::SystemAuthMessage::Kind::secret, QStringLiteral("Password: ")}};
  system_.expectedSecret = QStringLiteral("login-pw");
  auto* button = find<QAbstractButton>(screen_.get(), "systemUnlockButton");

  QTest::mouseClick(button, Qt::LeftButton);
  QDialog* dialog = openDialog();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(find<QLabel>(dialog, "systemAuthPrompt")->text(), "密码：") << "the standard prompt, in Chinese";
  EXPECT_EQ(find<QLineEdit>(dialog, "systemAuthEntry")->accessibleName(), "密码：");
  EXPECT_EQ(find<QLabel>(dialog, "systemAuthNotes")->text(), "<b>Password expired soon</b>") << "others as they came";
  EXPECT_EQ(find<QLabel>(dialog, "systemAuthNotes")->textFormat(), Qt::PlainText);
  EXPECT_EQ(find<QLineEdit>(dialog, "systemAuthEntry")->echoMode(), QLineEdit::Password);
  QTest::keyClicks(find<QLineEdit>(dialog, "systemAuthEntry"), "nope");
  QTest::mouseClick(find<QAbstractButton>(dialog, "systemAuthOk"), Qt::LeftButton);
  ASSERT_TRUE(eventually([&] { return hints().contains(QStringLiteral("系统验证未通过，请输入安全密码")); }));
  EXPECT_TRUE(lock_->isClientLocked().get());
  EXPECT_TRUE(field()->isEnabled()) << "the password stays usable";

  QTest::mouseClick(button, Qt::LeftButton);
  dialog = openDialog();
  ASSERT_TRUE(dialog);
  QTest::mouseClick(find<QAbstractButton>(dialog, "systemAuthCancel"), Qt::LeftButton);
  ASSERT_TRUE(eventually([&] { return system_.checks == 2 && QApplication::activeModalWidget() == nullptr; }));
  EXPECT_TRUE(lock_->isClientLocked().get());

  QTest::mouseClick(button, Qt::LeftButton);
  dialog = openDialog();
  ASSERT_TRUE(dialog);
  QTest::keyClicks(find<QLineEdit>(dialog, "systemAuthEntry"), "login-pw");
  QTest::keyClick(find<QLineEdit>(dialog, "systemAuthEntry"), Qt::Key_Return);
  ASSERT_TRUE(eventually([&] { return !lock_->isClientLocked().get(); }));
}

TEST_F(LockWidgetsTest, ChangingThePasswordAsksForTheCurrentOneAndLockingClosesTheSheet) {
  ASSERT_TRUE(await(lock_->unlockWithPassword(QStringLiteral("四个字符"))) == PasswordCheck::accepted);
  SetPasswordModel model(*lock_, system_);
  QWidget window;
  window.show();
  SetPasswordSheet sheet(model, &window);
  model.open();
  ASSERT_TRUE(sheet.isVisible());
  EXPECT_EQ(find<QLabel>(&sheet, "setPasswordTitle")->text(), "修改安全密码");
  EXPECT_TRUE(find<QLineEdit>(&sheet, "currentPasswordEdit")->isVisible());
  EXPECT_FALSE(find<QLineEdit>(&sheet, "newPasswordEdit")->isVisible());
  EXPECT_FALSE(find<QAbstractButton>(&sheet, "savePasswordButton")->isEnabled());

  QTest::keyClicks(find<QLineEdit>(&sheet, "currentPasswordEdit"), "guess");
  QTest::mouseClick(find<QAbstractButton>(&sheet, "confirmCurrentButton"), Qt::LeftButton);
  ASSERT_TRUE(eventually([&] { return model.passwordError().get() == QStringLiteral("安全密码不正确，请重试"); }));
  ASSERT_TRUE(eventually([&] { return lock_->retryInSeconds().get() == 0; }));
  find<QLineEdit>(&sheet, "currentPasswordEdit")->clear();
  find<QLineEdit>(&sheet, "currentPasswordEdit")->insert(QStringLiteral("四个字符"));
  QTest::mouseClick(find<QAbstractButton>(&sheet, "confirmCurrentButton"), Qt::LeftButton);
  ASSERT_TRUE(eventually([&] { return find<QLineEdit>(&sheet, "newPasswordEdit")->isVisible(); }));

  struct Case {
    const char* password;
    const char* confirmation;
    const char* error;
  };
  for (const Case& c : {Case{"abc", "xyz", "安全密码至少需要 4 位字符"}, Case{"新的密码", "新的密吗", "两次输入的密码不一致"}}) {
    find<QLineEdit>(&sheet, "newPasswordEdit")->setText(QString::fromUtf8(c.password));
    find<QLineEdit>(&sheet, "confirmPasswordEdit")->setText(QString::fromUtf8(c.confirmation));
    QTest::mouseClick(find<QAbstractButton>(&sheet, "savePasswordButton"), Qt::LeftButton);
    EXPECT_EQ(find<QLabel>(&sheet, "passwordError")->text(), QString::fromUtf8(c.error));
    EXPECT_TRUE(sheet.isVisible());
  }
  find<QLineEdit>(&sheet, "confirmPasswordEdit")->setText(QStringLiteral("新的密码"));
  lock_->lockNow();
  EXPECT_FALSE(sheet.isVisible()) << "locking closes the sheet";
  EXPECT_EQ(model.newPassword.get(), "");
  EXPECT_EQ(find<QLineEdit>(&sheet, "confirmPasswordEdit")->text(), "") << "and clears it";
  model.open();
  EXPECT_FALSE(sheet.isVisible()) << "it does not open over the lock";
}

TEST_F(LockWidgetsTest, TheSheetGoesByKeysReturnConfirmsThenSavesAndEscCancels) {
  ASSERT_TRUE(await(lock_->unlockWithPassword(QStringLiteral("四个字符"))) == PasswordCheck::accepted);
  SetPasswordModel model(*lock_, system_);
  screen_.reset();
  QWidget window;
  window.show();
  SetPasswordSheet sheet(model, &window);
  model.open();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
  EXPECT_EQ(QApplication::focusWidget(), find<QLineEdit>(&sheet, "currentPasswordEdit"))
      << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
  qobject_cast<QLineEdit*>(QApplication::focusWidget())->insert(QStringLiteral("四个字符"));  // as an input method
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(eventually([&] { return model.currentConfirmed().get(); }));
  EXPECT_EQ(QApplication::focusWidget(), find<QLineEdit>(&sheet, "newPasswordEdit")) << "the next step's first field";
  QTest::keyClicks(QApplication::focusWidget(), "new-pass");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), find<QLineEdit>(&sheet, "confirmPasswordEdit"));
  QTest::keyClicks(QApplication::focusWidget(), "new-pass");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(eventually([&] { return !model.showSheet().get(); }));
  EXPECT_TRUE(await(lock_->confirmPassword(QStringLiteral("new-pass"))) == PasswordCheck::accepted);

  model.open();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
  QTest::keyClicks(QApplication::focusWidget(), "typed");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_FALSE(model.showSheet().get());
  EXPECT_FALSE(sheet.isVisible());
}

}  // namespace
}  // namespace zv::app::client_lock::ui

// The sign-in panel's widgets over its model on the recording core: what the user types and taps reaches the
// model, and what the model says shows; every control is named for assistive technology.
#include "app/workbench/ui/sign_in_panel.hpp"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "app/fake_core/service_fixture.hpp"
#include "app/ui_kit/message_row.hpp"

namespace zv::app::workbench::ui {
namespace {

class SignInPanelTest : public bridge::testing::ServiceFixture {
 protected:
  void SetUp() override {
    makeService();
    svc().preferences.serverURL.set(QStringLiteral("http://127.0.0.1:9"));  // nothing answers, on loopback
    actions_ = std::make_unique<account::AccountActions>(svc(), account::AccountHttpClient{});
    model_ = std::make_unique<SignInModel>(svc(), *actions_, [] { return bridge::SavedPresenceSpec{}; });
    panel_ = std::make_unique<SignInPanel>(*model_);
    panel_->resize(1000, 700);
    panel_->show();
    panel_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel_.get()));
  }
  void TearDown() override {
    panel_.reset();
    model_.reset();
    actions_.reset();
    destroyService();
  }
  template <class T>
  T* find(const char* name) {
    T* child = panel_->findChild<T*>(QString::fromLatin1(name));
    EXPECT_TRUE(child) << name;
    return child;
  }
  void click(const char* name) { QTest::mouseClick(find<QAbstractButton>(name), Qt::LeftButton); }

  std::unique_ptr<SignInModel> model_;

 private:
  std::unique_ptr<account::AccountActions> actions_;
  std::unique_ptr<SignInPanel> panel_;
};

TEST_F(SignInPanelTest, TheFormUnfoldsAndTypingReachesTheModel) {
  EXPECT_FALSE(find<QWidget>("emailForm")->isVisible());
  click("emailToggle");
  ASSERT_TRUE(find<QWidget>("emailForm")->isVisible());

  QTest::keyClicks(find<QLineEdit>("emailEdit"), "ann@example.com");
  QTest::keyClicks(find<QLineEdit>("passwordEdit"), "secret1");
  EXPECT_EQ(svc().preferences.email.get(), "ann@example.com");
  EXPECT_EQ(model_->passwordInput.get(), "secret1");
  EXPECT_TRUE(find<QAbstractButton>("submitButton")->isEnabled());

  click("registerModeSegment");
  EXPECT_TRUE(find<QWidget>("codeField")->isVisible());
  EXPECT_FALSE(find<QAbstractButton>("submitButton")->isEnabled()) << "registration needs 8 characters and a code";
  QTest::keyClicks(find<QLineEdit>("codeEdit"), "12a34 5678");
  EXPECT_EQ(find<QLineEdit>("codeEdit")->text(), "123456") << "the field keeps what the filter leaves";

  EXPECT_EQ(find<QLineEdit>("passwordEdit")->echoMode(), QLineEdit::Password);
  click("passwordVisibilityButton");
  EXPECT_EQ(find<QLineEdit>("passwordEdit")->echoMode(), QLineEdit::Normal);
}

TEST_F(SignInPanelTest, AfterAskingForTheCodeTheCaretIsInTheCodeFieldAndOnlyItsRowIsOutlined) {
  click("emailToggle");
  click("registerModeSegment");
  auto* email = find<QLineEdit>("emailEdit");
  email->setFocus();
  QTest::keyClicks(email, "ann@example.com");
  auto* send = find<QAbstractButton>("sendCodeButton");
  send->setFocus();
  QTest::keyClick(send, Qt::Key_Space);
  ASSERT_TRUE(svc().signIn.isSendingRegisterCode.get());
  EXPECT_EQ(QApplication::focusWidget(), find<QLineEdit>("codeEdit")) << "not the nickname below it";
  QTest::keyClicks(QApplication::focusWidget(), "123456");
  EXPECT_EQ(model_->verificationCodeInput.get(), "123456");
  EXPECT_TRUE(model_->displayNameInput.get().isEmpty());
}

TEST_F(SignInPanelTest, ReturnSubmitsFromEveryFieldOfTheForm) {
  click("emailToggle");
  for (const char* field : {"emailEdit", "passwordEdit"}) {
    svc().signIn.isBusyAuth.set(false);
    QTest::keyClicks(find<QLineEdit>("passwordEdit"), "secret1");
    find<QLineEdit>("emailEdit")->setText(QStringLiteral("ann@example.com"));
    QTest::keyClick(find<QLineEdit>(field), Qt::Key_Return);
    EXPECT_TRUE(svc().signIn.isBusyAuth.get()) << field;
  }
  svc().signIn.isBusyAuth.set(false);
  click("registerModeSegment");
  find<QLineEdit>("passwordEdit")->setText(QStringLiteral("secret123"));
  find<QLineEdit>("codeEdit")->setText(QStringLiteral("123456"));
  for (const char* field : {"codeEdit", "nicknameEdit"}) {
    svc().signIn.isBusyAuth.set(false);
    QTest::keyClick(find<QLineEdit>(field), Qt::Key_Return);
    EXPECT_TRUE(svc().signIn.isBusyAuth.get()) << field;
  }
}

TEST_F(SignInPanelTest, TextSetThroughTheAccessibilityInterfaceReachesTheModel) {
  click("emailToggle");
  for (const char* field : {"emailEdit", "passwordEdit"}) {
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(find<QLineEdit>(field));
    ASSERT_TRUE(node && node->editableTextInterface()) << field;
    node->editableTextInterface()->insertText(0, field[0] == 'e' ? QStringLiteral("ann@example.com")
                                                                 : QStringLiteral("secret1"));
  }
  EXPECT_EQ(svc().preferences.email.get(), "ann@example.com");
  EXPECT_EQ(model_->passwordInput.get(), "secret1");
  EXPECT_TRUE(find<QAbstractButton>("submitButton")->isEnabled());
}

TEST_F(SignInPanelTest, TheBannerShowsTheServicesErrorVerbatimWhileTheFormIsFolded) {
  auto* banner = find<ui_kit::QXMessageRow>("signInErrorBanner");
  EXPECT_FALSE(banner->isVisible());
  svc().signIn.authError.set(QStringLiteral("<b>not bold</b>"));
  EXPECT_TRUE(banner->isVisible());
  EXPECT_EQ(banner->text(), "<b>not bold</b>");
  click("emailToggle");
  EXPECT_FALSE(banner->isVisible()) << "unfolding clears the error";
  EXPECT_FALSE(svc().signIn.authError.get());
}

TEST_F(SignInPanelTest, WaitingForTheBrowserShowsTheHintAndItsReset) {
  EXPECT_FALSE(find<QWidget>("appleWaitingHint")->isVisible());
  svc().signIn.isBusyAuth.set(true);
  EXPECT_TRUE(find<QWidget>("appleWaitingHint")->isVisible());
  EXPECT_TRUE(find<QAbstractButton>("appleSignInButton")->isEnabled());
  click("cancelResetButton");
  EXPECT_DOUBLE_EQ(model_->authRefreshSpinDegrees.get(), 360);
}

TEST_F(SignInPanelTest, EveryControlHasANameAndAnAccessibleName) {
  click("emailToggle");
  click("registerModeSegment");
  for (QWidget* w : find<QWidget>("signInContent")->parentWidget()->window()->findChildren<QWidget*>()) {
    if (!w->isVisible() || w->focusPolicy() == Qt::NoFocus) continue;
    EXPECT_FALSE(w->objectName().isEmpty()) << w->metaObject()->className();
    EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
  }
}

}  // namespace
}  // namespace zv::app::workbench::ui

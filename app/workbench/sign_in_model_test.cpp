// The sign-in panel's model: its own fields and what its actions change on the service.
#include "app/workbench/sign_in_model.hpp"

#include <gtest/gtest.h>

#include "app/fake_core/service_fixture.hpp"

namespace zv::app::workbench {
namespace {

class SignInModelTest : public bridge::testing::ServiceFixture {
 protected:
  void SetUp() override {
    makeService();
    actions_ = std::make_unique<account::AccountActions>(svc(), account::AccountHttpClient{});
    model_ = std::make_unique<SignInModel>(svc(), *actions_, [] { return bridge::SavedPresenceSpec{}; });
  }
  void TearDown() override {
    model_.reset();
    actions_.reset();
    destroyService();
  }
  SignInModel& model() { return *model_; }

 private:
  std::unique_ptr<account::AccountActions> actions_;
  std::unique_ptr<SignInModel> model_;
};

TEST_F(SignInModelTest, FoldingTheFormAndChangingModeClearWhatTheyShould) {
  svc().signIn.authError.set(QStringLiteral("old"));
  model().toggleEmailAuth();
  EXPECT_TRUE(model().showEmailAuth.get());
  EXPECT_FALSE(svc().signIn.authError.get());

  svc().signIn.authError.set(QString());
  model().toggleEmailAuth();
  EXPECT_FALSE(svc().signIn.authError.get()) << "an empty error is cleared too";

  svc().signIn.registerCodeNotice.set(QStringLiteral("sent"));
  model().chooseMode(true);
  EXPECT_TRUE(svc().signIn.registerCodeNotice.get()) << "registration keeps the notice";
  model().chooseMode(false);
  EXPECT_FALSE(svc().signIn.registerCodeNotice.get());
}

TEST_F(SignInModelTest, ResetTurnsTheArrowOnceAPressAndAsksTheAccountToReset) {
  for (int i = 0; i < 3; ++i) model().resetAuthState();
  EXPECT_DOUBLE_EQ(model().authRefreshSpinDegrees.get(), 1080);
  const auto& logs = svc().inbox.debugLogs.get();
  EXPECT_EQ(std::count_if(logs.begin(), logs.end(),
                          [](const auto& e) { return e.message == QString::fromUtf8("已刷新登录状态，可重新发起登录"); }),
            3);
}

TEST_F(SignInModelTest, TheViewFollowsEveryInput) {
  EXPECT_FALSE(model().view().get().submitEnabled);
  model().setEmail(QStringLiteral("ann@example.com"));
  EXPECT_EQ(svc().preferences.email.get(), "ann@example.com");
  model().passwordInput.set(QStringLiteral("secret1"));
  EXPECT_TRUE(model().view().get().submitEnabled);
  model().chooseMode(true);
  EXPECT_FALSE(model().view().get().submitEnabled);
  model().editVerificationCode(QString::fromUtf8("１２３４５６7"));
  EXPECT_EQ(model().verificationCodeInput.get(), "123456");
  model().passwordInput.set(QStringLiteral("secret12"));
  EXPECT_TRUE(model().view().get().submitEnabled);
  svc().signIn.isBusyAuth.set(true);
  EXPECT_FALSE(model().view().get().submitEnabled);
}

}  // namespace
}  // namespace zv::app::workbench

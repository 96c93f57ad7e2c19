// The PAM check against a service of the test's own through pam_wrapper: the right password passes, a wrong one
// or a cancelled question does not, the question reaches the conversation on the main thread as a secret, and a
// check whose conversation goes away ends refused instead of hanging.
#include "app/platform/system_auth/pam_authenticator.hpp"

#include <QThread>

#include <gtest/gtest.h>

#include "app/platform/testing/pam_wrapper_test_support.hpp"
#include "app/support/testing.hpp"

namespace zv::app::platform {
namespace {

using testing::kPamTestPassword;
using testing::kPamTestService;
using Kind = SystemAuthMessage::Kind;

struct Answering {
  explicit Answering(std::optional<QString> a) : answer(std::move(a)) {}
  std::optional<QString> answer;
  std::vector<SystemAuthMessage> asked;
  bool onMainThread = true;

  SystemAuthConversation conversation() {
    return [this](const SystemAuthMessage& m, std::function<void(std::optional<QString>)> reply) {
      asked.push_back(m);
      onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
      reply(m.kind == Kind::secret || m.kind == Kind::visible ? answer : std::nullopt);
    };
  }
};

TEST(PamAuthenticator, PassesTheRightPasswordOnlyAndAsksForItAsASecret) {
  if (!testing::underPamWrapper()) {
    ZV_EXPECT_PASSES_UNDER_PAM_WRAPPER();
    return;
  }
  PamAuthenticator pam(QString::fromLatin1(kPamTestService));
  ASSERT_TRUE(pam.canAuthenticate());
  QObject context;
  struct Case {
    std::optional<QString> answer;
    bool passes;
  };
  for (const Case& c : {Case{QString::fromLatin1(kPamTestPassword), true}, Case{QStringLiteral("wrong"), false},
                        Case{QString(), false}, Case{std::nullopt, false}}) {
    Answering user(c.answer);
    EXPECT_EQ(support::testing::await(pam.authenticate(&context, user.conversation())), c.passes)
        << (c.answer ? c.answer->toStdString() : "cancelled");
    ASSERT_FALSE(user.asked.empty());
    EXPECT_EQ(user.asked.front().kind, Kind::secret);
    EXPECT_TRUE(user.onMainThread);
  }
}

TEST(PamAuthenticator, AQuestionLeftUnansweredWhenItsContextGoesEndsRefused) {
  if (!testing::underPamWrapper()) {
    ZV_EXPECT_PASSES_UNDER_PAM_WRAPPER();
    return;
  }
  PamAuthenticator pam(QString::fromLatin1(kPamTestService));
  auto context = std::make_unique<QObject>();
  std::function<void(std::optional<QString>)> held;
  bool asked = false;
  auto check = pam.authenticate(context.get(), [&](const SystemAuthMessage&, auto reply) {
    asked = true;
    held = std::move(reply);
  });
  ASSERT_TRUE(support::testing::eventually([&] { return asked; }));
  context.reset();
  held = nullptr;  // the dialog that held the reply is gone
  EXPECT_FALSE(support::testing::await(std::move(check)));
}

TEST(PamAuthenticator, AnUnknownUserCannotPass) {
  if (!testing::underPamWrapper()) {
    ZV_EXPECT_PASSES_UNDER_PAM_WRAPPER();
    return;
  }
  PamAuthenticator pam(QString::fromLatin1(kPamTestService), QStringLiteral("nobody-here"));
  QObject context;
  Answering user(QString::fromLatin1(kPamTestPassword));
  EXPECT_FALSE(support::testing::await(pam.authenticate(&context, user.conversation())));
}

}  // namespace
}  // namespace zv::app::platform

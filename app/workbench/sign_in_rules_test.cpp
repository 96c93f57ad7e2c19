// What the sign-in panel shows and allows, as tables of its inputs.
#include "app/workbench/sign_in_rules.hpp"

#include <gtest/gtest.h>

namespace zv::app::workbench {
namespace {

using Message = SignInView::Message;
using SendCode = SignInView::SendCode;

TEST(SignInRules, TheBrowserButtonAndTheBannerFollowBusyFormAndError) {
  struct Case {
    bool busy, form;
    std::optional<QString> error;
    bool waiting, appleEnabled, banner;
    const char* state;
  };
  const Case cases[] = {
      {false, false, std::nullopt, false, true, false, "browser first"},
      {true, false, std::nullopt, true, true, false, "waiting for the browser: the button stays enabled"},
      {false, false, QStringLiteral("Apple 登录已超时"), false, true, true, "failed"},
      {false, false, QString(), false, true, true, "an empty error still shows the banner"},
      {false, true, QStringLiteral("x"), false, true, false, "the form shows errors itself"},
      {true, true, std::nullopt, false, false, false, "busy with the form open: disabled, no spinner"},
  };
  for (const Case& c : cases) {
    SignInInputs in;
    in.isBusyAuth = c.busy;
    in.showEmailAuth = c.form;
    in.authError = c.error;
    const SignInView v = signInView(in);
    EXPECT_EQ(v.waitingForApple, c.waiting) << c.state;
    EXPECT_EQ(v.appleButtonEnabled, c.appleEnabled) << c.state;
    EXPECT_EQ(v.bannerShown, c.banner) << c.state;
  }
}

TEST(SignInRules, ACodeMayBeAskedForWithAPlausibleAddressOutsideTheCooldown) {
  struct Case {
    const char* email;
    bool sending;
    int cooldown;
    bool can;
  };
  const Case cases[] = {
      {"a@b.c", false, 0, true},       {"a@bc", false, 0, false},  {"@b.c", false, 0, false},
      {"  a@b.c  ", false, 0, true},   {"a@b.c", true, 0, false},  {"a@b.c", false, 3, false},
      {"ab.cd", false, 0, false},      {"", false, 0, false},      {"张@例子.中国", false, 0, true},
  };
  for (const Case& c : cases) {
    SignInInputs in;
    in.email = QString::fromUtf8(c.email);
    in.isSendingRegisterCode = c.sending;
    in.registerCodeCooldown = c.cooldown;
    EXPECT_EQ(canSendCode(in), c.can) << c.email << " sending=" << c.sending << " cooldown=" << c.cooldown;
  }
}

TEST(SignInRules, TheSendCodeButtonReadsItsState) {
  SignInInputs in;
  in.email = "ann@example.com";
  EXPECT_EQ(signInView(in).sendCode, SendCode::ready);
  EXPECT_EQ(signInView(in).sendCodeText, QString::fromUtf8("获取验证码"));
  in.registerCodeCooldown = 42;
  EXPECT_EQ(signInView(in).sendCode, SendCode::coolingDown);
  EXPECT_EQ(signInView(in).sendCodeText, QString::fromUtf8("42s 后重发"));
  in.isSendingRegisterCode = true;
  EXPECT_EQ(signInView(in).sendCode, SendCode::sending);
  EXPECT_TRUE(signInView(in).sendCodeText.isEmpty());
  in = {};
  in.email = "ann@";
  EXPECT_EQ(signInView(in).sendCode, SendCode::unavailable);
}

TEST(SignInRules, TheSubmitNeedsAnAddressAPasswordOfTheRightLengthAndACodeToRegister) {
  struct Case {
    bool registering;
    const char* email;
    QString password;
    const char* code;
    bool busy;
    bool enabled;
    const char* why;
  };
  const QString chinese43 = QString(43, QChar(0x4E2D));  // 129 bytes of UTF-8
  const Case cases[] = {
      {false, "a@b.c", "123456", "", false, true, "six characters sign in"},
      {false, "a@b.c", "12345", "", false, false, "five do not"},
      {true, "a@b.c", "123456", "123456", false, false, "registering needs eight"},
      {true, "a@b.c", "12345678", "123456", false, true, "eight and a code"},
      {true, "a@b.c", "12345678", "12345", false, false, "the code has six digits"},
      {false, "a@b.c", QString(128, u'a'), "", false, true, "128 bytes"},
      {false, "a@b.c", QString(129, u'a'), "", false, false, "129 bytes"},
      {false, "a@b.c", chinese43, "", false, false, "43 characters but 129 bytes"},
      {false, "  ", "123456", "", false, false, "no address"},
      {false, "a@b.c", "123456", "", true, false, "a sign-in runs"},
      {false, "a@b.c", QString::fromUtf8("👨‍👩‍👧‍👦12345"), "", false, true, "a family is one character"},
  };
  for (const Case& c : cases) {
    SignInInputs in;
    in.isRegisterMode = c.registering;
    in.email = QString::fromUtf8(c.email);
    in.password = c.password;
    in.verificationCode = c.code;
    in.isBusyAuth = c.busy;
    EXPECT_EQ(signInView(in).submitEnabled, c.enabled) << c.why;
  }
}

TEST(SignInRules, TheCodeFieldKeepsAsciiDigitsAfterFoldingFullWidthOnes) {
  struct Case {
    const char* typed;
    const char* kept;
  };
  const Case cases[] = {
      {"12a34 5678", "123456"}, {"１２３４５６", "123456"}, {"12３4５", "12345"},
      {"٣٤٥", ""},              {"", ""},                 {"1234567", "123456"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(filterVerificationCode(QString::fromUtf8(c.typed)), QString::fromUtf8(c.kept)) << c.typed;
  }
}

TEST(SignInRules, TheFormShowsOneMessageTheErrorFirst) {
  SignInInputs in;
  in.isRegisterMode = true;
  in.registerCodeNotice = QString::fromUtf8("验证码已发送至 a@b.c，10 分钟内有效");
  EXPECT_EQ(signInView(in).message, Message::notice);
  in.authError = QStringLiteral("wrong");
  EXPECT_EQ(signInView(in).message, Message::error);
  EXPECT_EQ(signInView(in).messageText, "wrong");
  in.authError.reset();
  in.isRegisterMode = false;
  EXPECT_EQ(signInView(in).message, Message::none) << "the notice belongs to registration";
  EXPECT_EQ(signInView(in).submitTitle, QString::fromUtf8("登录并上线本机"));
  EXPECT_EQ(signInView(in).passwordPlaceholder, QString::fromUtf8("密码"));
}

}  // namespace
}  // namespace zv::app::workbench

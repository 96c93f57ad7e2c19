// The user texts of failures: the account table, the transfer codes, the browser sign-in codes.
#include "app/account/user_error_texts.hpp"

#include <gtest/gtest.h>

namespace zv::app::account {
namespace {

QString utf8(const char* s) { return QString::fromUtf8(s); }

TEST(FriendlyUserError, AccountRefusals) {
  struct Case {
    int status;
    const char* message;
    const char* text;
  } cases[] = {
      {429, "too many requests", "请求过于频繁或密码连续输错次数过多，请稍后再试"},
      {429, "请稍后 (https://x.example/a) 再试", "请稍后 再试"},
      {400, "Password too short", "密码长度需在 8~128 位字符之间"},
      {400, "密码太短", "密码太短"},
      {409, "email already registered", "email already registered"},
      {401, "账号已停用", "账号已停用"},
      {401, "unauthorized", "账号或密码不正确，请核对后重试"},
      {403, "Invalid token", "账号或密码不正确，请核对后重试"},
      {400, "bad credential", "账号或密码不正确，请核对后重试"},
      {404, "see https://x.example/help now", "see 云端节点 now"},
      {500, "", "网络请求异常，请稍后重试（HTTP 500）"},
      {0, "", "网络请求异常，请稍后重试"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(friendlyUserError(AuthHttpError{c.status, utf8(c.message), std::nullopt}), utf8(c.text))
        << c.status << " " << c.message;
  }
}

TEST(FriendlyUserError, TransferFailuresAndOthers) {
  struct Case {
    QNetworkReply::NetworkError error;
    const char* description;
    const char* text;
  } cases[] = {
      {QNetworkReply::TemporaryNetworkFailureError, "", "当前网络未连接，请检查 Wi-Fi 或移动数据设置"},
      {QNetworkReply::TimeoutError, "", "云端服务响应超时，请稍后重试"},
      {QNetworkReply::HostNotFoundError, "", "无法解析服务地址，请检查当前网络环境"},
      {QNetworkReply::ConnectionRefusedError, "", "暂时无法连接云端服务，请检查网络后稍后重试"},
      {QNetworkReply::RemoteHostClosedError, "", "暂时无法连接云端服务，请检查网络后稍后重试"},
      {QNetworkReply::SslHandshakeFailedError, "", "安全连接握手受阻，请检查系统时间或本地网络代理"},
      {QNetworkReply::OperationCanceledError, "Operation canceled (https://a.example/x)", "Operation canceled"},
      {QNetworkReply::ProtocolFailure, "", "网络请求异常，请稍后重试"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(friendlyUserError(UrlLoadingError{urlErrorCode(c.error), utf8(c.description)}), utf8(c.text)) << c.error;
  }
  EXPECT_EQ(friendlyUserError(DescribedError{"disk full at HTTPS://x.example"}), "disk full at HTTPS://x.example");
  EXPECT_EQ(friendlyUserError(DescribedError{" (http://only.example)"}), utf8("网络请求异常，请稍后重试"));
}

TEST(AppleAuthErrorMessage, ExactCodesOnly) {
  struct Case {
    const char* code;
    const char* text;
  } cases[] = {
      {"expired", "登录已超时，请重新点击「通过 Apple 登录」"},
      {"invalid_state", "登录已超时，请重新点击「通过 Apple 登录」"},
      {"email_conflict", "该邮箱已绑定其他 Apple 账号"},
      {"rate_limited", "操作过于频繁，请稍后再试"},
      {"verify_failed", "Apple 身份校验未通过，请重试"},
      {"apple_rejected", "Apple 授权未通过，请重试"},
      {"invalid_request", "登录请求参数异常，请更新客户端后重试"},
      {"Expired", "Apple 登录暂时不可用，请稍后重试"},
      {"", "Apple 登录暂时不可用，请稍后重试"},
  };
  for (const auto& c : cases) EXPECT_EQ(appleAuthErrorMessage(c.code), utf8(c.text)) << c.code;
}

TEST(ContainsCJKCharacters, OnlyTheUnifiedIdeographs) {
  EXPECT_TRUE(containsCJKCharacters(utf8("a中b")));
  EXPECT_TRUE(containsCJKCharacters(QString(QChar(0x9FFF))));
  EXPECT_FALSE(containsCJKCharacters(QString(QChar(0x4DFF))));
  EXPECT_FALSE(containsCJKCharacters(utf8("ひらがな")));
}

}  // namespace
}  // namespace zv::app::account

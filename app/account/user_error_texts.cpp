#include "app/account/user_error_texts.hpp"

#include "app/bridge/user_texts.hpp"

namespace zv::app::account {
namespace {

const QString kGeneric = QStringLiteral("网络请求异常，请稍后重试");
const QString kWrongCredentials = QStringLiteral("账号或密码不正确，请核对后重试");

QString accountText(const AuthHttpError& e) {
  const QString lower = e.message.toLower();
  const bool chinese = containsCJKCharacters(e.message);
  QString text;
  if (e.status == 429 && !chinese) {
    text = QStringLiteral("请求过于频繁或密码连续输错次数过多，请稍后再试");
  } else if (e.status == 429) {
    text = bridge::stripURLFragments(e.message);
  } else if (e.status == 400 && lower.contains(u"password")) {
    text = QStringLiteral("密码长度需在 8~128 位字符之间");
  } else if (e.status == 409 || chinese) {
    text = bridge::stripURLFragments(e.message);
  } else if (e.status == 401 || lower.contains(u"invalid") || lower.contains(u"credential")) {
    text = kWrongCredentials;
  } else {
    text = bridge::stripURLFragments(e.message);
  }
  // A refusal without words (a bare 500, say) still tells the user something, and which status it was.
  if (text.isEmpty()) return e.status > 0 ? kGeneric + QStringLiteral("（HTTP %1）").arg(e.status) : kGeneric;
  return text;
}

QString transferText(const UrlLoadingError& e) {
  switch (e.code) {
    case UrlErrorCode::notConnectedToInternet:
      return QStringLiteral("当前网络未连接，请检查 Wi-Fi 或移动数据设置");
    case UrlErrorCode::timedOut:
      return QStringLiteral("云端服务响应超时，请稍后重试");
    case UrlErrorCode::cannotFindHost:
      return QStringLiteral("无法解析服务地址，请检查当前网络环境");
    case UrlErrorCode::cannotConnectToHost:
    case UrlErrorCode::networkConnectionLost:
      return QStringLiteral("暂时无法连接云端服务，请检查网络后稍后重试");
    case UrlErrorCode::secureConnectionFailed:
      return QStringLiteral("安全连接握手受阻，请检查系统时间或本地网络代理");
    case UrlErrorCode::cancelled:
    case UrlErrorCode::other:
      break;
  }
  const QString text = bridge::stripURLFragments(e.description);
  return text.isEmpty() ? kGeneric : text;
}

}  // namespace

UrlErrorCode urlErrorCode(QNetworkReply::NetworkError error) {
  switch (error) {
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
      return UrlErrorCode::notConnectedToInternet;
    case QNetworkReply::TimeoutError:
      return UrlErrorCode::timedOut;
    case QNetworkReply::HostNotFoundError:
      return UrlErrorCode::cannotFindHost;
    case QNetworkReply::ConnectionRefusedError:
      return UrlErrorCode::cannotConnectToHost;
    case QNetworkReply::RemoteHostClosedError:
      return UrlErrorCode::networkConnectionLost;
    case QNetworkReply::SslHandshakeFailedError:
      return UrlErrorCode::secureConnectionFailed;
    case QNetworkReply::OperationCanceledError:
      return UrlErrorCode::cancelled;
    default:
      return UrlErrorCode::other;
  }
}

bool containsCJKCharacters(const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) return true;
  }
  return false;
}

QString friendlyUserError(const AppError& error) {
  if (const auto* http = std::get_if<AuthHttpError>(&error)) return accountText(*http);
  if (const auto* transfer = std::get_if<UrlLoadingError>(&error)) return transferText(*transfer);
  const QString text = bridge::stripURLFragments(std::get<DescribedError>(error).description);
  return text.isEmpty() ? kGeneric : text;
}

QString appleAuthErrorMessage(const QString& code) {
  if (code == u"expired" || code == u"invalid_state") return QStringLiteral("登录已超时，请重新点击「通过 Apple 登录」");
  if (code == u"email_conflict") return QStringLiteral("该邮箱已绑定其他 Apple 账号");
  if (code == u"rate_limited") return QStringLiteral("操作过于频繁，请稍后再试");
  if (code == u"verify_failed") return QStringLiteral("Apple 身份校验未通过，请重试");
  if (code == u"apple_rejected") return QStringLiteral("Apple 授权未通过，请重试");
  if (code == u"invalid_request") return QStringLiteral("登录请求参数异常，请更新客户端后重试");
  return QStringLiteral("Apple 登录暂时不可用，请稍后重试");
}

}  // namespace zv::app::account

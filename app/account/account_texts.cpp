#include "app/account/account_texts.hpp"

namespace zv::app::account::texts {

QString badDeviceId() { return QStringLiteral("设备标识无效"); }
QString invalidEmail() { return QStringLiteral("请输入有效的邮箱地址"); }
QString plainHttpRefused() { return QStringLiteral("服务器地址需使用 https（仅本机地址可用 http）"); }
QString undecodableAnswer() { return QStringLiteral("服务器返回的数据无法解析"); }

QString registerCodeSent(const QString& address) {
  return QString::fromUtf8("验证码已发送至 ") + address + QString::fromUtf8("，10 分钟内有效");
}
QString addressAlreadyRegistered() { return QString::fromUtf8("该邮箱已注册，请切换到「账号登录」输入对应密码"); }
QString logSendingRegisterCode(const QString& address) { return QStringLiteral("正在发送注册验证码至 ") + address; }
QString logRegisterCodeSent(const QString& address) { return QString::fromUtf8("注册验证码已发送至 ") + address; }
QString logRegisterCodeFailed(const QString& description) {
  return QString::fromUtf8("发送注册验证码失败: ") + description;
}
QString logAuthStarted(bool isRegister, const QString& address) {
  return (isRegister ? QStringLiteral("发起注册认证 (") : QStringLiteral("发起登录认证 (")) + address +
         QStringLiteral(")");
}
QString logRegisteredAddressSignedIn() {
  return QString::fromUtf8("该邮箱已注册，密码校验通过，已自动登录并绑定本机");
}
QString logAuthFailed(const QString& description) { return QString::fromUtf8("认证失败: ") + description; }
QString logAuthReset() { return QStringLiteral("已刷新登录状态，可重新发起登录"); }
QString logFallbackServerUsed() { return QStringLiteral("默认域名受限，已自动切换备用直连通道完成认证"); }
QString logSignedIn(const QString& displayName, const QString& address) {
  return QStringLiteral("账号认证成功：") + displayName + QStringLiteral(" (") + address + QStringLiteral(")");
}

QString browserSignInTimedOut() { return QString::fromUtf8("Apple 登录已超时，请重新点击「通过 Apple 登录」"); }
QString browserCredentialMissing() { return QString::fromUtf8("Apple 登录凭证缺失，请重试"); }
QString browserAuthorizeAddressInvalid() { return QString::fromUtf8("Apple 授权地址无效，请稍后重试"); }
QString browserNotOpened() { return QString::fromUtf8("无法打开系统浏览器，请检查默认浏览器设置后重试"); }
QString browserCallbackInvalid() { return QString::fromUtf8("未收到有效的 Apple 登录回调，请重试"); }
QString logBrowserCancelled() { return QString::fromUtf8("用户取消了 Apple ID 授权"); }
QString logBrowserPreparing() { return QString::fromUtf8("正在准备 Apple ID 网页授权会话"); }
QString logBrowserInitFailed(const QString& description) {
  return QString::fromUtf8("初始化 Apple ID 网页授权失败: ") + description;
}
QString logBrowserAuthorizeAddressInvalid() { return QString::fromUtf8("服务端返回的 Apple authorize_url 无效"); }
QString logBrowserOpening() { return QString::fromUtf8("正在唤起默认浏览器进行 Apple ID 授权"); }
QString logBrowserOpenFailed() {
  return QString::fromUtf8("打开系统浏览器进行 Apple 登录失败: ") + QString::fromUtf8("未能启动默认浏览器");
}
QString logBrowserSignedIn() { return QString::fromUtf8("已自动同步 Apple 授权结果，正在进入主页"); }
QString logBrowserFailed(const QString& code) { return QString::fromUtf8("Apple ID 网页授权失败: ") + code; }
QString logBrowserExpired() { return QString::fromUtf8("Apple ID 网页授权会话已过期"); }
QString logBrowserPollRefused(int status, const QString& description) {
  return QString::fromUtf8("Apple 授权轮询返回状态错误 (%1): ").arg(status) + description;
}
QString logBrowserPollNetworkFailed(const QString& description) {
  return QString::fromUtf8("等待 Apple 授权状态时网络异常: ") + description;
}
QString logBrowserForeignCallback() { return QString::fromUtf8("收到与当前登录请求不符的 Apple 登录回调，已忽略"); }
QString logBrowserCallbackInvalid() { return QString::fromUtf8("Apple ID 登录回调 URL 无效"); }
QString logBrowserCallbackError(const QString& error) { return QString::fromUtf8("Apple ID 回调返回错误: ") + error; }
QString logBrowserCallbackWithoutCode() { return QString::fromUtf8("Apple ID 回调缺少 code 参数"); }
QString logBrowserTicketReceived() { return QString::fromUtf8("已获取 Apple 授权票据，正在完成账号登录"); }
QString logBrowserExchangeFailed(const QString& description) {
  return QString::fromUtf8("Apple ID 换取登录态失败: ") + description;
}

QString signInNoLongerValid() { return QString::fromUtf8("登录状态已失效，请重新登录"); }
QString deleteDeviceFailed(int status) { return QString::fromUtf8("删除设备失败 (HTTP %1)").arg(status); }
QString deviceRemovedTitle() { return QStringLiteral("已移除绑定设备"); }
QString deviceRemovedBody(const QString& label) {
  return QStringLiteral("设备「") + label + QStringLiteral("」已从当前账号移除并强制下线");
}
QString logDeviceRemoved(const QString& deviceId) { return QStringLiteral("已移除设备并强制下线：") + deviceId; }

QString signInExpired() { return QStringLiteral("登录状态已过期，请重新登录"); }
QString statusSignInExpired() { return QStringLiteral("登录已过期"); }
QString logSignalingUnauthorized() { return QStringLiteral("中心信令返回 401，登录凭证已过期"); }
QString signalingClosed(quint16 closeCode) { return QStringLiteral("连接已关闭 (%1)").arg(closeCode); }
QString signalingReconnecting(const QString& why) { return QStringLiteral("信令重连中: ") + why; }

}  // namespace zv::app::account::texts

#include "app/workbench/workbench_texts.hpp"


namespace zv::app::workbench::texts {

QString windowTitle() { return QStringLiteral("ZVRemote 远程控制"); }
QString dismissNotice() { return QStringLiteral("知道了"); }
QString productName() { return QStringLiteral("ZVRemote"); }
QString heroSubtitle() { return QStringLiteral("跨端高清远程桌面 · 随时随地连入你的电脑"); }
QString heroFooter() { return QStringLiteral("端到端加密传输 · 每台设备独立授权"); }

const std::vector<Feature>& heroFeatures() {
  static const std::vector<Feature> features = {
      {QStringLiteral("display"), QStringLiteral("超清低延迟远控"), QStringLiteral("画面流畅跟手，复杂网络环境依然稳定")},
      {QStringLiteral("arrow.left.arrow.right.circle.fill"), QStringLiteral("跨端极速文件互传"),
       QStringLiteral("电脑与 iPhone 双向直传，高效安全")},
      {QStringLiteral("macbook.and.iphone"), QStringLiteral("多端设备自动同步"),
       QStringLiteral("同一账号管理所有电脑与移动设备")},
  };
  return features;
}

QString signInTitle() { return QStringLiteral("登录 ZVRemote"); }
QString signInSubtitle() { return QStringLiteral("推荐使用 Apple ID 一键登录，自动同步名下所有设备"); }
QString appleButton() { return QStringLiteral("通过 Apple 登录"); }
QString appleWaiting() { return QStringLiteral("正在等待 Apple 授权..."); }
QString appleWaitingHint() { return QStringLiteral("请在已打开的浏览器中完成 Apple 授权"); }
QString cancelOrReset() { return QStringLiteral("取消 / 重置"); }
QString otherSignInMethods() { return QStringLiteral("其他登录方式"); }
QString emailToggle() { return QStringLiteral("使用邮箱和密码登录"); }
QString resetButton() { return QStringLiteral("刷新"); }
QString resetTooltip() { return QStringLiteral("刷新并重置登录状态"); }

QString loginMode() { return QStringLiteral("账号登录"); }
QString registerMode() { return QStringLiteral("注册新账号"); }
QString emailPlaceholder() { return QStringLiteral("邮箱地址"); }
QString codePlaceholder() { return QStringLiteral("6 位邮箱验证码"); }
QString nicknamePlaceholder() { return QStringLiteral("你的昵称（选填）"); }
QString passwordPlaceholder(bool registerMode) {
  return registerMode ? QStringLiteral("设置密码（8~128 位）") : QStringLiteral("密码");
}
QString sendCode() { return QStringLiteral("获取验证码"); }
QString resendIn(int seconds) { return QString::number(seconds) + QStringLiteral("s 后重发"); }
QString submit(bool registerMode) {
  return registerMode ? QStringLiteral("注册并绑定本机") : QStringLiteral("登录并上线本机");
}
QString showPassword() { return QStringLiteral("显示密码"); }
QString hidePassword() { return QStringLiteral("隐藏密码"); }

QString pendingScreenTitle(Screen screen) {
  switch (screen) {
    case Screen::session:
      return QStringLiteral("远程桌面");
    case Screen::signIn:
      return signInTitle();
    case Screen::clientLock:
      return QStringLiteral("客户端已锁定");
    case Screen::workbench:
      return QStringLiteral("全部设备");
    case Screen::permissionGate:
      return QStringLiteral("权限检查");
  }
  return {};
}
QString pendingScreenCaption() { return QStringLiteral("此界面将在后续版本中提供"); }

}  // namespace zv::app::workbench::texts

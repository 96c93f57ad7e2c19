#include "app/settings/settings_texts.hpp"

namespace zv::app::settings::texts {

QString tabGeneral() { return QStringLiteral("常规"); }
QString tabSecurity() { return QStringLiteral("安全"); }
QString tabPermissions() { return QStringLiteral("权限"); }
QString tabVoice() { return QStringLiteral("语音"); }
QString windowTitle(const QString& tab) { return QStringLiteral("ZVRemote 设置 · ") + tab; }

QString launchAtLogin() { return QStringLiteral("开机自启动"); }
QString keepAwakeTitle() { return QStringLiteral("让这台电脑保持唤醒状态"); }
QString keepAwakeCaption() {
  return QStringLiteral("防止电脑闲置进入睡眠状态导致手机无法远程连接（合盖状态下建议连接电源适配器）。");
}
QString keepAwakeNever() { return QStringLiteral("永不"); }
QString keepAwakeAcPowerOnly() { return QStringLiteral("仅连接电源时"); }
QString keepAwakeAlways() { return QStringLiteral("始终保持唤醒"); }
QString closeWindowTitle() { return QStringLiteral("关闭窗口时"); }
QString closeHideToMenuBar() { return QStringLiteral("隐藏到菜单栏"); }
QString closeHideToMenuBarWithoutTray() { return QStringLiteral("隐藏到菜单栏（本桌面没有托盘，关闭窗口即退出）"); }
QString closeQuitApp() { return QStringLiteral("退出程序"); }
QString receiveFolderTitle() { return QStringLiteral("接收文件存储路径"); }
QString changeReceiveFolder() { return QStringLiteral("修改路径"); }
QString openReceiveFolder() { return QStringLiteral("打开文件夹"); }
QString defaultPresetTitle() { return QStringLiteral("默认远控画面清晰度"); }
QString defaultPresetCaption() { return QStringLiteral("本机远控其他电脑时默认使用的画质档位，连接后也可随时切换。"); }
QString presetSmooth() { return QStringLiteral("流畅"); }
QString presetBalanced() { return QStringLiteral("高清"); }
QString presetSharp() { return QStringLiteral("超清"); }

QString updateTitle() { return QStringLiteral("版本与更新"); }
QString updateCaption() { return QStringLiteral("检查并一键更新至最新的 ZVRemote Linux 客户端"); }
QString checkForUpdates() { return QStringLiteral("检查更新"); }
QString checking() { return QStringLiteral("检查中…"); }
QString cancelDownload() { return QStringLiteral("取消下载"); }
QString upToDate() { return QStringLiteral("当前已是最新版本"); }
QString packageManagedHint() {
  return QStringLiteral("此安装由系统的软件包管理器管理：请下载并安装新版本的软件包来更新。");
}
QString openPackage() { return QStringLiteral("下载软件包"); }
QString noUpdateService() {
  return QStringLiteral("此版本未内置更新服务：请通过提供它的软件包更新，或手动安装新版本。");
}
QString updateFound(const QString& displayTag) { return QStringLiteral("发现新版本 ") + displayTag; }
QString updateNow() { return QStringLiteral("立即更新并重启"); }
QString downloading(const QString& displayTag) { return QStringLiteral("正在下载 ") + displayTag + QStringLiteral("…"); }
QString verifying(const QString& displayTag) {
  return QStringLiteral("正在校验 ") + displayTag + QStringLiteral(" 安装包完整性与开发者签名…");
}
QString installing(const QString& displayTag) {
  return QStringLiteral("校验通过，正在安装 ") + displayTag + QStringLiteral(" 并自动重启…");
}
QString retryDownload() { return QStringLiteral("重试下载"); }
QString zeroMegabytes() { return QStringLiteral("0 MB"); }

QString allowHostControlTitle() { return QStringLiteral("允许同账号控制本设备"); }
QString allowHostControlCaption() {
  return QStringLiteral("关闭后，你登录同一账号的手机或其他电脑将暂时无法连入本机桌面。");
}
QString restrictFsTitle() { return QStringLiteral("文件传输仅限「接收文件夹」"); }
QString restrictFsCaption() {
  return QStringLiteral("开启后，远端文件传输仅可浏览和读写「常规」中设置的接收目录，禁止访问其他目录。");
}
QString allowTerminalTitle() { return QStringLiteral("允许远程终端命令"); }
QString allowTerminalCaption() {
  return QStringLiteral("关闭后，远端设备将无法通过「远程终端」在本机上执行 Shell 命令。");
}
QString privacyScreenTitle() { return QStringLiteral("被控期间自动开启电脑防窥黑屏"); }
QString privacyScreenUnavailableCaption() {
  return QStringLiteral("此桌面不支持防窥黑屏：Wayland 会话不允许本应用遮住显示器画面的同时让远程画面照常显示。");
}
QString privacyScreenCaption() { return QStringLiteral("手机连入本机桌面时自动隐藏电脑显示器画面，防止身边他人窥屏。"); }
QString autoLockTitle() { return QStringLiteral("结束远控后自动锁定电脑屏幕"); }
QString autoLockCaption() { return QStringLiteral("远程连接断开时自动为本机锁屏，离开工位或居家远控更安心。"); }
QString clientLockTitle() { return QStringLiteral("客户端锁定"); }
QString clientLockCaption() {
  return QStringLiteral("防止他人修改客户端设置；隐藏窗口或重启程序时自动锁定（支持系统密码解锁）。");
}
QString securityPasswordTitle() { return QStringLiteral("安全密码"); }
QString changePassword() { return QStringLiteral("修改"); }
QString setPassword() { return QStringLiteral("设置"); }

QString permissionsReadyTitle() { return QStringLiteral("本机权限已就绪"); }
QString permissionsReadyCaption() { return QStringLiteral("远程画面、声音与键鼠操控均可正常使用"); }
QString permissionsMissingTitle() { return QStringLiteral("需要开启系统权限"); }
QString permissionsMissingCaption() { return QStringLiteral("开启以下 2 项权限后即可远程控制本机"); }
QString refresh() { return QStringLiteral("刷新"); }
QString accessibilityTitle() { return QStringLiteral("辅助功能"); }
QString accessibilityCaption() { return QStringLiteral("用于远程操控鼠标与键盘"); }
QString screenRecordingTitle() { return QStringLiteral("屏幕录制"); }
QString screenRecordingCaption() { return QStringLiteral("用于传输桌面画面与声音"); }
QString permissionGranted() { return QStringLiteral("已开启"); }
QString viewPermission() { return QStringLiteral("查看"); }
QString repairPermission() { return QStringLiteral("修复"); }
QString requestPermission() { return QStringLiteral("去开启"); }
QString relaunchApp() { return QStringLiteral("重启"); }
QString revealApp() { return QStringLiteral("定位应用"); }

}  // namespace zv::app::settings::texts

#include "app/shell/shell_texts.hpp"

namespace zv::app::shell::texts {

QString keepAwakeReason() { return QStringLiteral("ZVRemote 保持在线以便远程连接本机"); }
QString loginItemNeedsApproval() { return QStringLiteral("请在「系统设置 -> 通用 -> 登录项」中允许 ZVRemote"); }
QString loginItemFailed(const QString& reason) {
  return QStringLiteral("开机自启需要在构建签名后的 App 中开启（") + reason + QStringLiteral("）");
}
QString chooseReceiveFolderTitle() { return QStringLiteral("选择接收文件存储文件夹"); }
QString receiveFolderNotAFolder() { return QStringLiteral("所选位置不是一个已存在的文件夹，请重新选择"); }
QString receiveFolderNotYours() { return QStringLiteral("所选文件夹不属于当前用户，请选择你自己的文件夹"); }
QString receiveFolderNotWritable() { return QStringLiteral("所选文件夹不可写入，请选择其他文件夹"); }

QString menuVersionLine(const QString& versionTag) { return QStringLiteral("ZVRemote ") + versionTag; }
QString menuStatusSetupPending() { return QStringLiteral("状态：待完成本机权限授权"); }
QString menuStatusOnline() { return QStringLiteral("状态：在线待命"); }
QString menuStatusOffline() { return QStringLiteral("状态：未连接"); }
QString menuControlledBy(const QString& caller) { return QStringLiteral("正在被「") + caller + QStringLiteral("」远程连接"); }
QString menuStopControl() { return QStringLiteral("立即断开当前远控"); }
QString menuFinishPermissionSetup() { return QStringLiteral("前往完成权限引导"); }
QString menuOpenMainWindow() { return QStringLiteral("打开主界面"); }
QString menuAllowHostControl() { return QStringLiteral("允许同账号控制本设备"); }
QString menuSettings() { return QStringLiteral("设置..."); }
QString menuCheckForUpdates() { return QStringLiteral("检查更新..."); }
QString menuNoUpdateService() { return QStringLiteral("此版本由打包方或手动更新"); }
QString menuUpdateFound(const QString& versionWithV, const QString& build) {
  return QStringLiteral("发现新版本 ") + versionWithV + QStringLiteral(" (") + build + QStringLiteral(") — 前往更新");
}
QString menuQuit() { return QStringLiteral("退出 ZVRemote"); }

QString waylandFallsBackToXwayland() {
  return QStringLiteral("本机是 Wayland 会话，但没有可用的 Wayland 画面采集与输入方式：改用 Xwayland。远程一端只能看到并操作 "
                        "X 应用的窗口，其余部分显示为黑色。");
}

QString routeWlroots() {
  return QStringLiteral("本机是 Wayland 会话（wlroots 合成器）：画面经合成器的屏幕复制接口读取，鼠标与键盘经它的虚拟指针与虚拟键盘"
                        "送达；合成器把这些开放给本会话的每个程序，不另行询问。");
}

QString routeGnomeCompositor() {
  return QStringLiteral("本机是 GNOME 的 Wayland 会话：画面与鼠标键盘经 GNOME 合成器自己的屏幕共享与远程桌面接口，不弹出询问，"
                        "无人在电脑前也能被控；开启本机的被控开关即是你的同意。");
}

QString routePortalKeepsGrants() {
  return QStringLiteral("本机是 Wayland 会话：画面与鼠标键盘经桌面门户（屏幕共享与远程桌面）。点「去开启」会弹出系统的共享对话框，"
                        "同意一次后授权会被记住（保存在钥匙串中），之后的会话不再询问；在对话框中拒绝则不会传输画面。");
}

QString routePortalAsksForInput() {
  return QStringLiteral("本机是 Wayland 会话：画面经桌面门户的屏幕共享，点「去开启」会弹出系统的共享对话框，同意一次后授权会被记住"
                        "（保存在钥匙串中）；鼠标与键盘经门户的远程桌面接口，这个桌面不保留该授权，每次被控时都会在本机询问一次，"
                        "需要有人在电脑前同意。");
}

QString privacyShieldUnavailable(const QString& reason) { return QStringLiteral("隐私屏不可用：") + reason; }

namespace {
// What a run without the keychain loses.
const char kNotKept[] =
    "本次运行中，登录状态、本机设备身份、已固定的对端密钥和客户端锁都无法读取或保存；程序仍可使用，但下次启动需要重新登录。";
}  // namespace

QString keychainMissing() { return QStringLiteral("未找到系统密钥环（Secret Service）。") + QString::fromUtf8(kNotKept); }
QString keychainRefused() { return QStringLiteral("系统密钥环已锁定或拒绝访问。") + QString::fromUtf8(kNotKept); }

QString couldNotOpen(const QString& where) {
  return QStringLiteral("本桌面没有可以打开它的程序，请手动打开：") + where;
}

QString hostServiceNotStarted(const QString& reason) { return QStringLiteral("本机被控端未启动：") + reason; }

}  // namespace zv::app::shell::texts

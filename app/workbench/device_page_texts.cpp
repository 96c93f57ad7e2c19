#include "app/workbench/device_page_texts.hpp"

namespace zv::app::workbench::texts {

QString allDevices() { return QStringLiteral("全部设备"); }
QString preferences() { return QStringLiteral("偏好设置"); }
QString openTransfers() { return QStringLiteral("最近文件传输"); }
QString openNotifications() { return QStringLiteral("消息通知"); }
QString openAccount() { return QStringLiteral("账号"); }
QString mainMenu() { return QStringLiteral("菜单"); }
QString settingsItem() { return QStringLiteral("设置..."); }
QString settingsShortcut() { return QStringLiteral("Ctrl+,"); }
QString unreadMark() { return QStringLiteral("未读"); }
QString checkForUpdates() { return QStringLiteral("检查更新..."); }
QString updateNotice(const QString& tag) { return QStringLiteral("发现新版本 ") + tag + QStringLiteral(" — 前往更新"); }
QString openReceiveFolder() { return QStringLiteral("打开接收文件夹"); }
QString lockClientNow() { return QStringLiteral("立即锁定客户端"); }
QString refreshDevices() { return QStringLiteral("刷新设备列表与桌面预览"); }
QString signOutItem() { return QStringLiteral("退出账号"); }
QString controlledBy(const QString& caller) { return QStringLiteral("正在被「") + caller + QStringLiteral("」连接"); }
QString stopHostedSession() { return QStringLiteral("立即断开当前远控"); }
QString ownHostStandby() { return QStringLiteral("本机在线待命"); }
QString ownHostReconnecting() { return QStringLiteral("正在重连..."); }
QString receiveFolder() { return QStringLiteral("接收文件夹"); }
QString allowRemoteControl() { return QStringLiteral("允许远控"); }
QString tipTitle() { return QStringLiteral("跨设备多端互联"); }
QString tipText(const QString& email) {
  return QStringLiteral("在 iPhone、iPad 或另一台电脑登录同一账号（") + email +
         QStringLiteral("），即可一键进入桌面、高速互传文件或控制电脑电源。");
}
QString dismissTip() { return QStringLiteral("关闭提示"); }
QString closeError() { return QStringLiteral("关闭"); }
QString computers() { return QStringLiteral("电脑"); }
QString mobiles() { return QStringLiteral("手机/平板"); }
QString localTag() { return QStringLiteral("本机"); }
QString offlineTag() { return QStringLiteral("离线"); }
QString onlineTag() { return QStringLiteral("在线"); }
QString connectDesktop() { return QStringLiteral("进入桌面"); }
QString viewOnly() { return QStringLiteral("观看"); }
QString remoteTerminal() { return QStringLiteral("远程终端"); }
QString powerMenu() { return QStringLiteral("电源"); }
QString deviceDetailsHelp() { return QStringLiteral("查看设备详情与备注名"); }
QString deviceDetails() { return QStringLiteral("设备详情"); }
QString sheetMissing(const QString& title) { return QStringLiteral("「") + title + QStringLiteral("」尚未就绪"); }
QString recentTransfers() { return QStringLiteral("最近文件传输"); }
QString noTransfers() { return QStringLiteral("暂无传输记录 · 可点击在线电脑右侧文件夹按钮发起高速互传"); }
QString notificationsTitle() { return QStringLiteral("消息通知"); }
QString markAllRead() { return QStringLiteral("全部已读"); }
QString clearNotifications() { return QStringLiteral("清空"); }
QString noNotifications() { return QStringLiteral("暂无消息通知"); }
QString defaultAccountName() { return QStringLiteral("ZVRemote 用户"); }
QString statusLabel() { return QStringLiteral("状态"); }
QString statusOnline() { return QStringLiteral("在线"); }
QString statusReconnecting() { return QStringLiteral("重连中"); }
QString versionLabel() { return QStringLiteral("版本"); }
QString signOut() { return QStringLiteral("退出登录"); }
QString powerDialogDefaultTitle() { return QStringLiteral("远程电源操作"); }
QString confirmLockScreen() { return QStringLiteral("确定要立即锁定远程电脑屏幕吗？"); }
QString confirmSleep() { return QStringLiteral("确定要让远程电脑进入睡眠状态吗？睡眠后可能需要局域网唤醒或按键恢复。"); }
QString confirmRestart() {
  return QStringLiteral("确定要立即重启远程电脑吗？未保存的工作可能会丢失，重启后客户端将自动重连上线。");
}
QString confirmShutdown() {
  return QStringLiteral("确定要立即关闭远程电脑电源吗？关机后需在电脑旁手动开机才能再次远控。");
}
QString confirmPrefix() { return QStringLiteral("确认"); }
QString cancel() { return QStringLiteral("取消"); }
QString powerFailed(const QString& description) { return QStringLiteral("操作失败：") + description; }

}  // namespace zv::app::workbench::texts

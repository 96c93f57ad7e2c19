#include "app/workbench/permission_gate_texts.hpp"

namespace zv::app::workbench::texts {

QString gateBrandTitle() { return QStringLiteral("ZVRemote"); }
QString gateBrandSubtitle() { return QStringLiteral("仅差一步，开启远程控制"); }
QString gateFooter() { return QStringLiteral("仅在远程连接时启用 · 端到端加密"); }
QString stepSignedIn() { return QStringLiteral("账号已登录"); }
QString stepSignedInFallback() { return QStringLiteral("当前账号"); }
QString stepPermissions() { return QStringLiteral("开启系统权限"); }
QString stepProgress(int granted) { return QStringLiteral("已完成 ") + QString::number(granted) + QStringLiteral(" / 2"); }
QString stepEnter() { return QStringLiteral("进入工作台"); }
QString stepEnterNow() { return QStringLiteral("正在自动进入…"); }
QString stepEnterLater() { return QStringLiteral("授权后自动进入"); }
QString gateHeadingReady() { return QStringLiteral("权限已就绪"); }
QString gateHeading() { return QStringLiteral("开启系统权限"); }
QString gateSubheadingReady() { return QStringLiteral("正在进入工作台…"); }
QString gateSubheading() { return QStringLiteral("开启以下 2 项权限后将自动进入"); }
QString accessibilityTitle() { return QStringLiteral("辅助功能"); }
QString accessibilitySubtitle() { return QStringLiteral("控制鼠标与键盘"); }
QString screenTitle() { return QStringLiteral("屏幕录制与系统音频"); }
QString screenSubtitle() { return QStringLiteral("传输桌面画面与声音"); }
QString grantedBadge() { return QStringLiteral("已开启"); }
QString requestButton() { return QStringLiteral("去开启"); }
QString requestAgainButton() { return QStringLiteral("再次打开"); }
QString notTakingEffect() { return QStringLiteral("未自动生效？"); }
QString repairButton() { return QStringLiteral("修复授权"); }
QString relaunchButton() { return QStringLiteral("开启后重启应用"); }
QString missingFromListButton() { return QStringLiteral("列表中没有 ZVRemote？"); }
QString dragToAddTip() { return QStringLiteral("已打开 ZVRemote 所在的文件夹：请在 X 会话中从这里启动它，说明见「去开启」打开的页面"); }
QString statusReady() { return QStringLiteral("全部完成，正在进入…"); }
QString statusWaiting() { return QStringLiteral("等待系统授权，完成后自动进入"); }
QString gateSignOut() { return QStringLiteral("退出账号"); }
QString noDisplayNote() {
  return QStringLiteral("当前桌面会话没有可用的 X 显示（例如未启用 Xwayland 的 Wayland 会话），ZVRemote 无法读取屏幕或控制输入。"
                        "请在 X 会话中重新登录后再试。");
}

}  // namespace zv::app::workbench::texts

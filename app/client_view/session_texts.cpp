#include "app/client_view/session_texts.hpp"

#include <cmath>

namespace zv::app::client_view::texts {

std::optional<QString> latency(double rttMs) {
  if (!(rttMs > 0)) return std::nullopt;
  return QString::asprintf("%.0f ms", rttMs);
}

QString viewOnlyButton(bool viewOnly) {
  return viewOnly ? QString::fromUtf8("仅观看 · 点击控制") : QString::fromUtf8("仅观看");
}
QString soundButton(bool muted) { return muted ? QString::fromUtf8("已静音") : QString::fromUtf8("声音"); }
QString more() { return QString::fromUtf8("更多"); }
QString collapseHelp() { return QString::fromUtf8("收起顶部工具栏"); }
QString exit() { return QString::fromUtf8("退出"); }
QString remoteCanvasName() { return QString::fromUtf8("远程桌面画面"); }

std::optional<peer_rpc::RemoteDisplayItem> currentDisplay(const std::vector<peer_rpc::RemoteDisplayItem>& displays,
                                                          std::uint32_t activeId) {
  for (const auto& d : displays) {
    if (activeId != 0 ? d.display_id == activeId : d.is_active) return d;
  }
  return std::nullopt;
}

std::optional<QString> displaysButton(const std::vector<peer_rpc::RemoteDisplayItem>& displays,
                                      std::uint32_t activeId) {
  if (displays.size() < 2) return std::nullopt;
  const auto current = currentDisplay(displays, activeId);
  return QString::fromUtf8("屏幕 ") + QString::number(current ? current->index : 1) + QStringLiteral("/") +
         QString::number(displays.size());
}

QString displayMenuItem(const peer_rpc::RemoteDisplayItem& d) {
  QString text = d.name.trimmed();
  if (text.isEmpty()) text = QString::fromUtf8("显示器 ") + QString::number(d.index);
  if (d.is_main) text += QString::fromUtf8("（主屏）");
  return text + QString::fromUtf8(" · ") + QString::number(d.width) + QString::fromUtf8("×") + QString::number(d.height);
}
QString followActiveWindow() { return QString::fromUtf8("自动跟随活跃窗口"); }
QString refreshDisplays() { return QString::fromUtf8("刷新显示器列表"); }

QString qualityTitle() { return QString::fromUtf8("画面清晰度"); }
std::vector<std::pair<std::uint8_t, QString>> qualityChoices() {
  return {{2, QString::fromUtf8("流畅")}, {1, QString::fromUtf8("高清")}, {0, QString::fromUtf8("超清")}};
}
QString fileTransfer() { return QString::fromUtf8("传输文件"); }
QString privacyItem(bool enabled) {
  return enabled ? QString::fromUtf8("关闭对方防窥黑屏") : QString::fromUtf8("开启对方防窥黑屏");
}
QString gameMouseItem(bool captured) {
  return captured ? QString::fromUtf8("退出游戏鼠标锁定 (Alt+Super+F)") : QString::fromUtf8("游戏视角鼠标锁定 (Alt+Super+F)");
}
QString refreshPicture() { return QString::fromUtf8("刷新画面"); }

QString recoveryTitle() { return QString::fromUtf8("网络连接暂未恢复"); }
QString recoveryDetail(const QString& bufferingText) {
  return bufferingText.isEmpty() ? QString::fromUtf8("请检查网络或确认对方电脑在线后重试") : bufferingText;
}
QString leaveDesktop() { return QString::fromUtf8("退出桌面"); }
QString reconnectNow() { return QString::fromUtf8("立即重连"); }
QString bannerTitle(const QString& bufferingText) {
  return bufferingText.isEmpty() ? QString::fromUtf8("网络波动，正在重新连接…") : bufferingText;
}
QString bannerSubtitle() { return QString::fromUtf8("网络恢复后将自动继续桌面画面"); }

}  // namespace zv::app::client_view::texts

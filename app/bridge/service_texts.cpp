#include "app/bridge/service_texts.hpp"

namespace zv::app::bridge::texts {

QString statusNotConnected() { return QStringLiteral("未连接"); }
QString statusOnline() { return QStringLiteral("云端在线"); }
QString statusConnecting() { return QStringLiteral("正在连接..."); }
QString statusDeviceOffline() { return QStringLiteral("设备已下线"); }
QString statusSignedOut() { return QStringLiteral("已退出登录"); }

QString networkWobbleReconnecting() { return QStringLiteral("网络波动，正在重新连接…"); }
QString reconnecting() { return QStringLiteral("正在重新连接…"); }
QString networkRestoredReconnecting() { return QStringLiteral("网络已恢复，正在重新连接…"); }
QString networkSwitchingReconnecting() { return QStringLiteral("网络切换中，正在重新连接…"); }
QString networkDown() { return QStringLiteral("当前网络中断，正在等待网络恢复…"); }
QString reconnectGaveUp() { return QStringLiteral("网络连接暂未恢复，请检查网络或电脑状态"); }

QString dialNotSent() { return QStringLiteral("网络波动，正在重新连接，请稍候再试"); }
QString dialTimedOut(const QString& hostName, bool answered) {
  return QStringLiteral("连接「") + hostName +
         (answered ? QStringLiteral("」超时，当前网络可能波动，请重试或切换网络")
                   : QStringLiteral("」超时，请确认电脑端 ZVRemote 正在运行后重试"));
}
QString deviceRemovedSignInAgain() { return QStringLiteral("该设备已被移出当前账号，请重新登录"); }

QString hostSessionStartedTitle() { return QStringLiteral("远程连接已建立"); }
QString hostSessionStartedBody(const QString& callerName) {
  return QStringLiteral("「") + callerName + QStringLiteral("」开始连接本台电脑");
}
QString hostSessionEndedTitle() { return QStringLiteral("远程连接已结束"); }
QString hostSessionEndedBody(const QString& callerName) {
  return QStringLiteral("「") + callerName + QStringLiteral("」已断开与本台电脑的连接");
}

QString logEngineStarted() { return QStringLiteral("ZVRemote 核心引擎初始化完成"); }
QString logIdentityUnavailable() { return QStringLiteral("本机设备身份暂时无法读取或保存，本次运行不使用设备身份"); }
QString logAccountIdentitySwitched() { return QStringLiteral("已切换当前账号专属设备标识"); }
QString logSignedOut() { return QStringLiteral("已退出当前账号"); }

QString logSessionReady() { return QStringLiteral("目标桌面已响应握手，正在建立点对点低延迟通道..."); }
QString logSdpNegotiated() { return QStringLiteral("WebRTC SDP 协商完成，正在优选直连路径..."); }
QString logRouteLocked(const QString& label) { return QStringLiteral("桌面传输路径已锁定: ") + label; }
QString logTraversalDiagnosis(const QString& text) { return QStringLiteral("穿透诊断: ") + text; }
QString logPeerRpcReady(const QString& label) {
  return QStringLiteral("P2P 数据直连已就绪 (") + label + QStringLiteral(") · 文件与终端流量将直达对端");
}
QString logPeerKeyPinned(const QString& deviceIdPrefix) {
  return QStringLiteral("已锁定对端设备端到端安全公钥 (") + deviceIdPrefix + u')';
}
QString logSignalingConnected() { return QStringLiteral("云端信令通道已连接"); }
QString logSignalingChanged(const QString& text) { return QStringLiteral("信令状态变更: ") + text; }
QString logSignalingNoticeWhileReconnecting(const QString& message) {
  return QStringLiteral("会话自动重连中信令提示: ") + message;
}
QString logHostSignalingReconnecting() { return QStringLiteral("目标桌面信令重连中，正在自动重试拨号..."); }
QString logServerNotice(const QString& text) { return QStringLiteral("信令返回提示: ") + text; }
QString logForcedSignOut(const QString& why) { return QStringLiteral("当前设备已被强制下线，需重新登录：") + why; }
QString logDeviceListSynced(std::size_t total, std::ptrdiff_t online) {
  return QStringLiteral("名下设备同步完成：共 %1 台，在线 %2 台").arg(total).arg(online);
}

QString logHostStreamStarted(const QString& callerName, std::uint16_t fps, std::uint32_t kbps, bool isRelay) {
  return QStringLiteral("被控串流启动：控制端「%1」· %2fps · %3kbps (%4)")
      .arg(callerName)
      .arg(fps)
      .arg(kbps)
      .arg(isRelay ? QStringLiteral("TURN") : QStringLiteral("P2P"));
}
QString logHostSessionEnded(const QString& reason) { return QStringLiteral("被控会话已结束: ") + reason; }
QString logUnwantedSessionHungUp(const QString& hostName) {
  return QStringLiteral("已挂断无人等待的远程桌面连接「") + hostName + u'」';
}
QString logSessionRestored(const QString& hostName) {
  return QStringLiteral("网络已恢复，已自动重连远程桌面「") + hostName + u'」';
}
QString logSessionConnected(const QString& hostName) { return QStringLiteral("成功连入远程桌面「") + hostName + u'」'; }
QString logSessionEnded(const QString& reason) { return QStringLiteral("远程会话已断开: ") + reason; }
QString logSessionWobble(const QString& reason) {
  return QStringLiteral("检测到连接波动 (") + reason + QStringLiteral(")，保持桌面并自动缓冲重连...");
}

QString logDialStarted(bool viewOnly, const QString& deviceName) {
  return QStringLiteral("发起") + (viewOnly ? QStringLiteral("观看模式") : QStringLiteral("远程桌面")) +
         QStringLiteral("连接 -> ") + deviceName;
}
QString logHandshakeUnanswered() { return QStringLiteral("目标桌面握手暂未回包，正在探活信令并自动重拨..."); }
QString logRelayRedial() { return QStringLiteral("媒体通道协商较慢，正在重置信令并尝试 TCP/TLS 中继路径..."); }
QString logDialTimedOut(const QString& hostName, bool answered) {
  return QStringLiteral("连接远程桌面超时 (") + hostName + QStringLiteral(")，stageReady=") +
         (answered ? QStringLiteral("true") : QStringLiteral("false"));
}
QString logReconnectNow() { return QStringLiteral("触发桌面立即重连（正在重建信令与媒体通道）..."); }
QString logReconnectAttempt(const QString& number) {
  return QStringLiteral("正在自动重连桌面（第 ") + number + QStringLiteral(" 次尝试）...");
}
QString logReconnectStale() { return QStringLiteral("上次重连握手无响应，正在强制重建云端信令通道..."); }
QString logReconnectHandshakeUnanswered(const QString& number) {
  return QStringLiteral("重连第 ") + number + QStringLiteral(" 次握手未响应，立即切换信令通道重试...");
}
QString logReconnectSlow(const QString& number) {
  return QStringLiteral("第 ") + number + QStringLiteral(" 次重连耗时较长，继续等待 TCP/TLS 中继建立...");
}

QString networkChange(const QString& previousPrimary, const QString& primary, const QString& interfaces) {
  return previousPrimary + QStringLiteral(" -> ") + primary + QStringLiteral("，接口: ") + interfaces;
}
QString logNetworkBack(const QString& change) {
  return QStringLiteral("检测到网络从离线恢复 (") + change + QStringLiteral(")，立即重建信令与传输路径...");
}
QString logPrimaryInterfaceChanged(const QString& change) {
  return QStringLiteral("检测到主物理网卡变化 (") + change + QStringLiteral(")，正在探测现有连接存活...");
}
QString logNetworkPathChanged(const QString& interfaces) {
  return QStringLiteral("检测到网络路径变化 (") + interfaces + QStringLiteral(")，正在快速探活信令...");
}
QString logMediaSurvivedSwitch() { return QStringLiteral("主网络变化后现有媒体通道仍存活，保持无缝连接"); }
QString logMediaLostInSwitch() { return QStringLiteral("主网络切换后媒体通道已失效，立即重建连接..."); }

}  // namespace zv::app::bridge::texts

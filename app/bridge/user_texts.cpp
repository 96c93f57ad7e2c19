#include "app/bridge/user_texts.hpp"

#include <initializer_list>

#include <QLocale>
#include <QRegularExpression>

namespace zv::app::bridge {
namespace {

bool containsAny(const QString& lower, std::initializer_list<const char*> needles) {
  for (const char* n : needles) {
    if (lower.contains(QLatin1String(n))) return true;
  }
  return false;
}

}  // namespace

QString stripURLFragments(const QString& text) {
  static const QRegularExpression bracketed(QStringLiteral("\\s*\\(https?://[^\\)]+\\)"));
  static const QRegularExpression bare(QStringLiteral("https?://\\S+"));
  QString out = text;
  out.replace(bracketed, QString());
  out.replace(bare, QStringLiteral("云端节点"));
  return out;
}

QString dialRefusalMessage(const QString& code) {
  const QString lower = code.toLower();
  if (containsAny(lower, {"offline", "not_online"})) return QStringLiteral("对方设备当前不在线，请确认电脑端已打开 ZVRemote");
  if (containsAny(lower, {"disabled", "rejected"})) return QStringLiteral("对方电脑暂未允许远程控制");
  if (lower.contains(u"busy")) return QStringLiteral("对方电脑当前正在被其他设备远控中");
  return stripURLFragments(code);
}

QString disconnectReasonMessage(const QString& reason) {
  const QString lower = reason.toLower();
  if (lower.contains(u"offline")) return QStringLiteral("连接未建立：对方电脑当前离线");
  if (containsAny(lower, {"disabled", "reject"})) return QStringLiteral("连接未建立：对方电脑暂未开启允许远控");
  if (lower.contains(u"timeout")) return QStringLiteral("连接超时：请确认电脑端正在运行且网络畅通");
  if (containsAny(lower, {"ice", "rtc", "dtls", "sctp", "turn", "relay", "disconnected", "failed", "closed", "reset", "ws"})) {
    return QStringLiteral("网络波动导致连接中断，请重试");
  }
  return QStringLiteral("连接未建立：") + stripURLFragments(reason);
}

QString fileSizeText(std::int64_t bytes) { return QLocale::system().formattedDataSize(bytes); }

}  // namespace zv::app::bridge

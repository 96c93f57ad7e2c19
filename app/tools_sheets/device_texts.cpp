#include "app/tools_sheets/device_texts.hpp"

#include "app/account/device_record.hpp"
#include "app/tools_sheets/remote_tools_texts.hpp"

namespace zv::app::tools_sheets {

std::optional<QString> resolvedHardwareText(const bridge::RemoteDeviceModel& record, HardwareText which,
                                            bool isThisMachine, const bridge::ZVDeviceHardwareInfo& local) {
  const bool model = which == HardwareText::model;
  if (auto own = model ? account::trimmedHardwareModel(record) : account::trimmedChipName(record)) return own;
  const QString& detected = model ? local.hardwareModel : local.chipName;
  if (isThisMachine && !detected.isEmpty()) return detected;
  return std::nullopt;
}

QString platformDisplayName(const QString& platform, const QString& shownName,
                            const std::optional<QString>& trimmedModel) {
  const QString p = platform.toLower();
  if (p == u"macos") return QStringLiteral("macOS");
  if (p == u"ios") {
    const bool iPad = shownName.toLower().contains(u"ipad") || (trimmedModel && trimmedModel->toLower().contains(u"ipad"));
    return iPad ? QStringLiteral("iPadOS") : QStringLiteral("iOS");
  }
  if (p == u"android") return QStringLiteral("Android");
  if (p == u"windows") return QStringLiteral("Windows");
  if (p == u"linux") return QStringLiteral("Linux");
  return platform;
}

QString systemVersionText(const bridge::RemoteDeviceModel& record, const QString& shownName) {
  QString t = record.os_version.trimmed();
  if (t.startsWith(u"Version ")) t.remove(0, 8);
  if (const qsizetype note = t.indexOf(u" ("); note >= 0) t.truncate(note);
  const QString name = platformDisplayName(record.platform, shownName, account::trimmedHardwareModel(record));
  if (t.isEmpty()) return name;
  const QString l = t.toLower();
  if (l.startsWith(u"macos") || l.startsWith(u"ios") || l.startsWith(u"ipados") || l.startsWith(u"windows")) return t;
  // A Linux system's own name often says Linux already ("Debian GNU/Linux 12").
  if (name == u"Linux" && l.contains(u"linux")) return t;
  return name + u' ' + t;
}

QString clientVersionText(const bridge::RemoteDeviceModel& record, bool isThisMachine, const QString& localLabel) {
  const QString a = record.app_version.value_or(QString()).trimmed();
  if (!a.isEmpty()) return a.startsWith(u'v') ? a : QStringLiteral("v") + a;
  return isThisMachine ? localLabel : texts::notReported();
}

}  // namespace zv::app::tools_sheets

#include "app/shell/preference_values.hpp"

#include <limits>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/shell/shell_texts.hpp"

namespace zv::app::shell {

QString rawValue(KeepAwakePolicy policy) {
  switch (policy) {
    case KeepAwakePolicy::never:
      return QStringLiteral("never");
    case KeepAwakePolicy::acPowerOnly:
      return QStringLiteral("ac_only");
    case KeepAwakePolicy::always:
      return QStringLiteral("always");
  }
  return {};
}

QString rawValue(CloseWindowAction action) {
  return action == CloseWindowAction::quitApp ? QStringLiteral("quit_app") : QStringLiteral("hide_to_menubar");
}

std::optional<KeepAwakePolicy> keepAwakePolicyFromRaw(const QString& raw) {
  for (const auto p : {KeepAwakePolicy::never, KeepAwakePolicy::acPowerOnly, KeepAwakePolicy::always}) {
    if (raw == rawValue(p)) return p;
  }
  return std::nullopt;
}

std::optional<CloseWindowAction> closeWindowActionFromRaw(const QString& raw) {
  for (const auto a : {CloseWindowAction::hideToMenuBar, CloseWindowAction::quitApp}) {
    if (raw == rawValue(a)) return a;
  }
  return std::nullopt;
}

QString defaultReceiveFolderPath(const QString& home) { return QDir(home).filePath(QStringLiteral("Downloads/ZVRemote")); }

QString loadedReceiveFolderPath(const QVariant& stored, const QString& home) {
  if (stored.typeId() == QMetaType::QString && !stored.toString().trimmed().isEmpty()) return stored.toString();
  return defaultReceiveFolderPath(home);
}

QString currentReceiveFolderPath(const QSettings& settings, const QString& home) {
  const QVariant stored = settings.value(QLatin1String(kReceiveFilesPathKey));
  const QString trimmed = stored.typeId() == QMetaType::QString ? stored.toString().trimmed() : QString();
  QString path = defaultReceiveFolderPath(home);
  if (trimmed == QLatin1String("~")) {
    path = home;
  } else if (trimmed.startsWith(QLatin1String("~/"))) {
    path = QDir(home).filePath(trimmed.mid(2));
  } else if (!trimmed.isEmpty()) {
    path = trimmed;
  }
  ensureDirectoryExists(path);
  return path;
}

std::optional<QString> receiveFolderRefusal(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  struct stat info {};
  if (path.isEmpty() || ::stat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return texts::receiveFolderNotAFolder();
  }
  if (info.st_uid != ::geteuid()) return texts::receiveFolderNotYours();
  // The owner's bits as well as access(): access() lets root through folders their owner closed, and only
  // access() sees a read-only mount.
  const bool ownerMay = (info.st_mode & S_IWUSR) && (info.st_mode & S_IXUSR);
  if (!ownerMay || ::access(native.constData(), W_OK | X_OK) != 0) return texts::receiveFolderNotWritable();
  return std::nullopt;
}

bool ensureDirectoryExists(const QString& path) { return QDir().mkpath(path) && QFileInfo(path).isDir(); }

std::uint8_t loadedStreamPreset(const QVariant& stored) {
  bool ok = false;
  const qlonglong value = stored.toLongLong(&ok);
  if (!stored.isValid() || !ok) return 1;
  return static_cast<std::uint8_t>(std::clamp<qlonglong>(value, 0, std::numeric_limits<std::uint8_t>::max()));
}

bool storedBool(const QVariant& stored, bool fallback) {
  if (stored.typeId() == QMetaType::Bool) return stored.toBool();
  // An INI file gives every value back as text.
  if (stored.typeId() == QMetaType::QString) {
    if (stored.toString() == QLatin1String("true")) return true;
    if (stored.toString() == QLatin1String("false")) return false;
  }
  return fallback;
}

bool isRemoteTerminalAllowed(const QSettings& settings) {
  return storedBool(settings.value(QLatin1String(kAllowRemoteTerminalKey)), false);
}

bool keepAwakeWanted(KeepAwakePolicy policy, std::optional<bool> onMainsPower) {
  switch (policy) {
    case KeepAwakePolicy::never:
      return false;
    case KeepAwakePolicy::always:
      return true;
    case KeepAwakePolicy::acPowerOnly:
      return onMainsPower.value_or(true);
  }
  return false;
}

}  // namespace zv::app::shell

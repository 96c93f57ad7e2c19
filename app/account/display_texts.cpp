#include "app/account/display_texts.hpp"

#include <QStringList>

namespace zv::app::account {

using Level = bridge::ZVDebugLogEntry::Level;

namespace {

struct LevelRow {
  Level level;
  const char* label;
  Rgb accent;
};

const LevelRow kLevels[] = {
    {Level::info, "系统", {0.38, 0.78, 0.98}},  {Level::network, "网络", {0.32, 0.58, 1.0}},
    {Level::media, "串流", {0.22, 0.86, 0.62}}, {Level::rpc, "工具", {0.72, 0.52, 0.98}},
    {Level::warn, "提示", {0.98, 0.72, 0.22}},  {Level::error, "异常", {0.98, 0.36, 0.38}},
};

const LevelRow& row(Level level) {
  for (const LevelRow& r : kLevels) {
    if (r.level == level) return r;
  }
  return kLevels[0];
}

}  // namespace

std::optional<Level> levelFromRaw(const QString& raw) {
  for (const LevelRow& r : kLevels) {
    if (bridge::levelLabel(r.level) == raw) return r.level;
  }
  return std::nullopt;
}

QString levelDisplayLabel(Level level) { return QString::fromUtf8(row(level).label); }

Rgb levelAccentColor(Level level) { return row(level).accent; }

QString prettyPath(const QString& path) {
  if (!path.startsWith(u"/Users/") && !path.startsWith(u"/home/")) return path;
  const QStringList pieces = path.split(u'/', Qt::SkipEmptyParts);
  if (pieces.size() < 2) return path;
  const QString rest = pieces.mid(2).join(u'/');
  return rest.isEmpty() ? QStringLiteral("~") : QStringLiteral("~/") + rest;
}

QString displayName(const bridge::RemoteDisplayItem& display) {
  const QString name = display.name.trimmed();
  return name.isEmpty() ? QStringLiteral("显示器 %1").arg(display.index) : name;
}

QString resolutionText(const bridge::RemoteDisplayItem& display) {
  return QStringLiteral("%1×%2").arg(display.width).arg(display.height);
}

bool isPowerAction(bridge::ZVQuickToolKind kind) {
  using K = bridge::ZVQuickToolKind;
  return kind == K::lockScreen || kind == K::sleep || kind == K::restart || kind == K::shutdown;
}

}  // namespace zv::app::account

#include "app/bridge/quick_tool_kind.hpp"

#include <array>

namespace zv::app::bridge {

namespace {
struct KindRow {
  ZVQuickToolKind kind;
  const char* raw;
  const char* title;
};
constexpr std::array<KindRow, 7> kKinds{{
    {ZVQuickToolKind::fileTransfer, "file_transfer", "文件传输"},
    {ZVQuickToolKind::viewOnly, "view_only", "观看模式"},
    {ZVQuickToolKind::terminal, "terminal", "终端"},
    {ZVQuickToolKind::lockScreen, "lock_screen", "锁屏"},
    {ZVQuickToolKind::sleep, "sleep", "睡眠"},
    {ZVQuickToolKind::restart, "restart", "重启"},
    {ZVQuickToolKind::shutdown, "shutdown", "关机"},
}};
const KindRow& row(ZVQuickToolKind kind) { return kKinds[static_cast<std::size_t>(kind)]; }
}  // namespace

QString rawValue(ZVQuickToolKind kind) { return QString::fromUtf8(row(kind).raw); }
QString title(ZVQuickToolKind kind) { return QString::fromUtf8(row(kind).title); }

std::optional<ZVQuickToolKind> quickToolKindFromRaw(const QString& raw) {
  for (const auto& r : kKinds) {
    if (raw == QLatin1String(r.raw)) return r.kind;
  }
  return std::nullopt;
}

const std::vector<ZVQuickToolKind>& allQuickToolKinds() {
  static const std::vector<ZVQuickToolKind> kinds = [] {
    std::vector<ZVQuickToolKind> out;
    for (const auto& r : kKinds) out.push_back(r.kind);
    return out;
  }();
  return kinds;
}

}  // namespace zv::app::bridge

#pragma once
// The quick tools of a device card: a power action's value on the wire (power.action's "action") and its title.
#include <optional>
#include <vector>

#include <QString>

namespace zv::app::bridge {

enum class ZVQuickToolKind { fileTransfer, viewOnly, terminal, lockScreen, sleep, restart, shutdown };
QString rawValue(ZVQuickToolKind kind);
QString title(ZVQuickToolKind kind);
std::optional<ZVQuickToolKind> quickToolKindFromRaw(const QString& raw);
// In declaration order.
const std::vector<ZVQuickToolKind>& allQuickToolKinds();

}  // namespace zv::app::bridge

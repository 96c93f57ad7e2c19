#pragma once
// The quick tools of a device card: each kind's symbol and, for the four power kinds, the question asked before
// it is sent; the power menu's entries; and the sheets the other tools open. Any thread.
#include <optional>
#include <vector>

#include <QString>

#include "app/bridge/quick_tool_kind.hpp"

namespace zv::app::workbench {

// Present exactly for the power kinds.
std::optional<QString> confirmationPrompt(bridge::ZVQuickToolKind kind);
// The power menu's entries: the power kinds in declaration order (lock screen, sleep, restart, shut down), each
// with its title.
struct PowerMenuEntry {
  bridge::ZVQuickToolKind kind;
  QString title;
  bool operator==(const PowerMenuEntry&) const = default;
};
std::vector<PowerMenuEntry> powerMenuEntries();

// The remote-tool sheets a card opens for one device.
enum class ToolSheet { fileTransfer, terminal, inspector };
QString toolSheetTitle(ToolSheet sheet);
// What shows while the program has no such sheet: "「<title>」尚未就绪".
QString toolSheetMissingNotice(ToolSheet sheet);

}  // namespace zv::app::workbench

#include "app/workbench/quick_tools.hpp"

#include "app/workbench/device_page_texts.hpp"

namespace zv::app::workbench {

using bridge::ZVQuickToolKind;

std::optional<QString> confirmationPrompt(ZVQuickToolKind kind) {
  switch (kind) {
    case ZVQuickToolKind::lockScreen: return texts::confirmLockScreen();
    case ZVQuickToolKind::sleep: return texts::confirmSleep();
    case ZVQuickToolKind::restart: return texts::confirmRestart();
    case ZVQuickToolKind::shutdown: return texts::confirmShutdown();
    default: return std::nullopt;
  }
}

std::vector<PowerMenuEntry> powerMenuEntries() {
  std::vector<PowerMenuEntry> entries;
  for (const ZVQuickToolKind kind : bridge::allQuickToolKinds()) {
    if (confirmationPrompt(kind)) entries.push_back({kind, bridge::title(kind)});
  }
  return entries;
}

QString toolSheetTitle(ToolSheet sheet) {
  switch (sheet) {
    case ToolSheet::fileTransfer: return bridge::title(ZVQuickToolKind::fileTransfer);
    case ToolSheet::terminal: return texts::remoteTerminal();
    case ToolSheet::inspector: return texts::deviceDetails();
  }
  return {};
}

QString toolSheetMissingNotice(ToolSheet sheet) { return texts::sheetMissing(toolSheetTitle(sheet)); }

}  // namespace zv::app::workbench

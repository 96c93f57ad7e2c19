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

std::vector<ZVQuickToolKind> powerMenuKinds() {
  std::vector<ZVQuickToolKind> kinds;
  for (const ZVQuickToolKind kind : bridge::allQuickToolKinds()) {
    if (confirmationPrompt(kind)) kinds.push_back(kind);
  }
  return kinds;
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

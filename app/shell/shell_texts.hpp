#pragma once
// The user texts of the application shell.
#include <QString>

namespace zv::app::shell::texts {

// What the system shows as the reason for the hold on idle sleep.
QString keepAwakeReason();
QString loginItemNeedsApproval();
// A login item that could not be switched, with the reason.
QString loginItemFailed(const QString& reason);
QString chooseReceiveFolderTitle();
QString mainWindowTitle();

}  // namespace zv::app::shell::texts

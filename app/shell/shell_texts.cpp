#include "app/shell/shell_texts.hpp"

namespace zv::app::shell::texts {

QString keepAwakeReason() { return QStringLiteral("ZVRemote 保持在线以便远程连接本台 Mac"); }
QString loginItemNeedsApproval() { return QStringLiteral("请在「系统设置 -> 通用 -> 登录项」中允许 ZVRemote"); }
QString loginItemFailed(const QString& reason) {
  return QStringLiteral("开机自启需要在构建签名后的 App 中开启（") + reason + QStringLiteral("）");
}
QString chooseReceiveFolderTitle() { return QStringLiteral("选择接收文件存储文件夹"); }
QString mainWindowTitle() { return QStringLiteral("ZVRemote 远程控制"); }

}  // namespace zv::app::shell::texts

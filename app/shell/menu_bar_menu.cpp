#include "app/shell/menu_bar_menu.hpp"

namespace zv::app::shell {
namespace {

using Kind = MenuBarItem::Kind;

MenuBarItem item(Kind kind, QString words, MenuBarAction action = MenuBarAction::none) {
  MenuBarItem made;
  made.kind = kind;
  made.text = std::move(words);
  made.action = action;
  return made;
}

MenuBarItem text(QString words, bool bold = false) {
  MenuBarItem made = item(Kind::text, std::move(words));
  made.bold = bold;
  return made;
}

MenuBarItem button(QString words, MenuBarAction action, QString shortcut = {}) {
  MenuBarItem made = item(Kind::button, std::move(words), action);
  made.shortcut = std::move(shortcut);
  return made;
}

MenuBarItem separator() { return item(Kind::separator, {}); }

}  // namespace

bool permissionSetupPending(const MenuBarState& state) {
  return state.signedIn && !(state.screenCaptureGranted && state.inputControlGranted);
}

QString knownUpdateText(const KnownUpdate& update) {
  const QString version = update.version.startsWith(u'v') ? update.version : QStringLiteral("v") + update.version;
  return QStringLiteral("发现新版本 ") + version + QStringLiteral(" (") + update.build + QStringLiteral(") — 前往更新");
}

std::vector<MenuBarItem> menuBarItems(const MenuBarState& state) {
  const bool pending = permissionSetupPending(state);
  std::vector<MenuBarItem> items;
  items.push_back(text(QStringLiteral("ZVRemote ") + state.versionTag, true));
  if (pending) {
    items.push_back(text(QStringLiteral("状态：待完成本机权限授权")));
  } else {
    items.push_back(text(state.signalingConnected ? QStringLiteral("状态：在线待命") : QStringLiteral("状态：未连接")));
  }
  if (state.activeHostCaller) {
    items.push_back(text(QStringLiteral("正在被「") + *state.activeHostCaller + QStringLiteral("」远程连接"), true));
    items.push_back(button(QStringLiteral("立即断开当前远控"), MenuBarAction::stopHostSession));
  }
  items.push_back(separator());
  // One action for both labels: the main window itself shows the gate while grants are missing.
  items.push_back(button(pending ? QStringLiteral("前往完成权限引导") : QStringLiteral("打开主界面"),
                         MenuBarAction::showMainWindow));
  MenuBarItem hostControl = item(Kind::toggle, QStringLiteral("允许同账号控制本设备"), MenuBarAction::toggleHostControl);
  hostControl.checked = state.allowHostControl;
  items.push_back(std::move(hostControl));
  items.push_back(button(QStringLiteral("设置..."), MenuBarAction::openSettings, QStringLiteral("Ctrl+,")));
  if (state.knownUpdate) {
    items.push_back(button(knownUpdateText(*state.knownUpdate), MenuBarAction::openSettings));
  } else {
    items.push_back(button(QStringLiteral("检查更新..."), MenuBarAction::checkForUpdates));
  }
  items.push_back(separator());
  items.push_back(button(QStringLiteral("退出 ZVRemote"), MenuBarAction::quit, QStringLiteral("Ctrl+Q")));
  return items;
}

}  // namespace zv::app::shell

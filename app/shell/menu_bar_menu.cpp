#include "app/shell/menu_bar_menu.hpp"

#include "app/shell/shell_texts.hpp"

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
  return texts::menuUpdateFound(update.version.startsWith(u'v') ? update.version : u'v' + update.version, update.build);
}

std::vector<MenuBarItem> menuBarItems(const MenuBarState& state) {
  const bool pending = permissionSetupPending(state);
  std::vector<MenuBarItem> items;
  items.push_back(text(texts::menuVersionLine(state.versionTag), true));
  if (pending) {
    items.push_back(text(texts::menuStatusSetupPending()));
  } else {
    items.push_back(text(state.signalingConnected ? texts::menuStatusOnline() : texts::menuStatusOffline()));
  }
  if (state.activeHostCaller) {
    items.push_back(text(texts::menuControlledBy(*state.activeHostCaller), true));
    items.push_back(button(texts::menuStopControl(), MenuBarAction::stopHostSession));
  }
  items.push_back(separator());
  // One action for both labels: the main window itself shows the gate while grants are missing.
  items.push_back(button(pending ? texts::menuFinishPermissionSetup() : texts::menuOpenMainWindow(),
                         MenuBarAction::showMainWindow));
  MenuBarItem hostControl = item(Kind::toggle, texts::menuAllowHostControl(), MenuBarAction::toggleHostControl);
  hostControl.checked = state.allowHostControl;
  items.push_back(std::move(hostControl));
  items.push_back(button(texts::menuSettings(), MenuBarAction::openSettings, QStringLiteral("Ctrl+,")));
  if (!state.updateService) {
    items.push_back(text(texts::menuNoUpdateService()));
  } else if (state.knownUpdate) {
    items.push_back(button(knownUpdateText(*state.knownUpdate), MenuBarAction::openSettings));
  } else {
    items.push_back(button(texts::menuCheckForUpdates(), MenuBarAction::checkForUpdates));
  }
  items.push_back(separator());
  items.push_back(button(texts::menuQuit(), MenuBarAction::quit, QStringLiteral("Ctrl+Q")));
  return items;
}

}  // namespace zv::app::shell

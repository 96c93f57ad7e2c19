// The tray menu's content over the states that change it: the host's status line, the running remote control and
// its stop, the main-window label, the host-control switch, the update line, and the fixed items around them.
#include <gtest/gtest.h>

#include "app/shell/menu_bar_menu.hpp"

namespace zv::app::shell {
namespace {

using Kind = MenuBarItem::Kind;
using A = MenuBarAction;

MenuBarState ready() {
  return {.versionTag = QStringLiteral("v1.4.0 (88)"),
          .signedIn = true,
          .screenCaptureGranted = true,
          .inputControlGranted = true,
          .signalingConnected = true,
          .allowHostControl = true};
}

// Each item as "kind|text|action" with the bold, checked and shortcut marks that apply.
std::vector<std::string> rendered(const MenuBarState& state) {
  std::vector<std::string> lines;
  for (const MenuBarItem& item : menuBarItems(state)) {
    std::string line;
    switch (item.kind) {
      case Kind::text: line = "text|"; break;
      case Kind::button: line = "button|"; break;
      case Kind::toggle: line = item.checked ? "toggle on|" : "toggle off|"; break;
      case Kind::separator: lines.push_back("---"); continue;
    }
    line += item.text.toStdString();
    if (item.bold) line += "|bold";
    if (!item.shortcut.isEmpty()) line += "|" + item.shortcut.toStdString();
    if (item.action != A::none) line += "|#" + std::to_string(static_cast<int>(item.action));
    lines.push_back(line);
  }
  return lines;
}

std::string action(A a) { return "|#" + std::to_string(static_cast<int>(a)); }

TEST(MenuBarMenu, ItemsFollowTheState) {
  struct Case {
    const char* name;
    MenuBarState state;
    std::vector<std::string> expected;
  };
  const std::string head = "text|ZVRemote v1.4.0 (88)|bold";
  const std::string tail1 = "button|设置...|Ctrl+," + action(A::openSettings);
  const std::string check = "button|检查更新..." + action(A::checkForUpdates);
  const std::string quit = "button|退出 ZVRemote|Ctrl+Q" + action(A::quit);
  const std::string open = "button|打开主界面" + action(A::showMainWindow);
  const std::string on = "toggle on|允许同账号控制本设备" + action(A::toggleHostControl);
  const std::string off = "toggle off|允许同账号控制本设备" + action(A::toggleHostControl);

  MenuBarState signedOutNoGrants = ready();
  signedOutNoGrants.signedIn = false;
  signedOutNoGrants.screenCaptureGranted = signedOutNoGrants.inputControlGranted = false;
  MenuBarState signedOutOffline = signedOutNoGrants;
  signedOutOffline.signalingConnected = false;
  signedOutOffline.allowHostControl = false;
  MenuBarState noInput = ready();
  noInput.inputControlGranted = false;
  MenuBarState noScreen = ready();
  noScreen.screenCaptureGranted = false;
  MenuBarState controlled = ready();
  controlled.activeHostCaller = QStringLiteral("书房的笔记本");
  MenuBarState update = ready();
  update.knownUpdate = KnownUpdate{QStringLiteral("1.5.0"), QStringLiteral("90")};
  MenuBarState noService = update;
  noService.updateService = false;
  MenuBarState updateWithV = ready();
  updateWithV.knownUpdate = KnownUpdate{QStringLiteral("v1.5.0"), QStringLiteral("90")};

  const Case cases[] = {
      {"ready and online", ready(), {head, "text|状态：在线待命", "---", open, on, tail1, check, "---", quit}},
      {"signed out, grants missing, online: no setup pending",
       signedOutNoGrants,
       {head, "text|状态：在线待命", "---", open, on, tail1, check, "---", quit}},
      {"signed out and offline, host control off",
       signedOutOffline,
       {head, "text|状态：未连接", "---", open, off, tail1, check, "---", quit}},
      {"signed in without input control",
       noInput,
       {head, "text|状态：待完成本机权限授权", "---", "button|前往完成权限引导" + action(A::showMainWindow), on, tail1,
        check, "---", quit}},
      {"signed in without screen capture",
       noScreen,
       {head, "text|状态：待完成本机权限授权", "---", "button|前往完成权限引导" + action(A::showMainWindow), on, tail1,
        check, "---", quit}},
      {"another device controls this host",
       controlled,
       {head, "text|状态：在线待命", "text|正在被「书房的笔记本」远程连接|bold",
        "button|立即断开当前远控" + action(A::stopHostSession), "---", open, on, tail1, check, "---", quit}},
      {"an update is known",
       update,
       {head, "text|状态：在线待命", "---", open, on, tail1,
        "button|发现新版本 v1.5.0 (90) — 前往更新" + action(A::openSettings), "---", quit}},
      {"an update whose version has its v",
       updateWithV,
       {head, "text|状态：在线待命", "---", open, on, tail1,
        "button|发现新版本 v1.5.0 (90) — 前往更新" + action(A::openSettings), "---", quit}},
      {"a build without an update service: no check, nor an offer",
       noService,
       {head, "text|状态：在线待命", "---", open, on, tail1, "text|此版本由打包方或手动更新", "---", quit}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rendered(c.state), c.expected);
  }
}

}  // namespace
}  // namespace zv::app::shell

// The built program on an X desktop of the test's own (Xvfb with openbox, which has no tray), with its Secret
// Service on a private session bus and logind and UPower stand-ins on a private system bus: it shows one main
// window, also with no Secret Service at all; a second start hands over to the first and ends; with no tray
// closing the window quits whatever the settings say; Ctrl+Q and the signals of a logout or a service stop end
// it in order; with a tray host's watcher on the bus its icon registers and its menu works over D-Bus; it says it
// started when an update's swap asks; and its Debian package (scripts/deb over this build's install tree)
// installs into a scratch root and starts from there.
#include <signal.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "app/main/program_test_support.hpp"
#include "app/update/install_location.hpp"

namespace zv::app::shell {
namespace {

using platform::testing::ChildProcess;
using platform::testing::waitFor;

using testing::outputOf;
using testing::ProgramItest;

TEST_F(ProgramItest, WithoutATrayClosingQuitsAndASecondStartHandsOverToTheFirst) {
  ASSERT_TRUE(desktopReady());
  configure();
  auto program = start();
  ASSERT_TRUE(waitFor([&] { return windowShown(); }, 60000)) << log();
  const std::string shown = shownWindows();
  EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 1) << "one main window";

  auto second = start();
  EXPECT_EQ(second->waitForExit(60000), 0) << log();
  EXPECT_TRUE(program->running());
  EXPECT_EQ(shownWindows(), shown) << "the running instance's window, and no other";

  // hide_to_menubar is the default, but nothing here could bring a hidden window back.
  closeWindow();
  EXPECT_EQ(program->waitForExit(60000), 0) << log();
}

TEST_F(ProgramItest, WithNoSecretServiceTheWindowStillComesUp) {
  ASSERT_TRUE(desktopReady());
  platform::testing::SecretServiceSession::shared().stopKeyring();
  configure();
  auto program = start();
  ASSERT_TRUE(waitFor([&] { return windowShown(); }, 60000)) << log();
  closeWindow();
  EXPECT_EQ(program->waitForExit(60000), 0) << log();
  platform::testing::SecretServiceSession::shared().startKeyring();
}

TEST_F(ProgramItest, CtrlQAndTheSignalsOfALogoutEndItInOrder) {
  ASSERT_TRUE(desktopReady());
  const std::vector<std::pair<std::string, std::function<void(ChildProcess&)>>> ends{
      {"SIGTERM", [](ChildProcess& p) { ::kill(p.pid(), SIGTERM); }},
      {"SIGHUP", [](ChildProcess& p) { ::kill(p.pid(), SIGHUP); }},
      {"SIGINT", [](ChildProcess& p) { ::kill(p.pid(), SIGINT); }},
      // Last: the keys xdotool typed can reach the next program started on the display, which then quits too.
      {"Ctrl+Q", [&](ChildProcess&) { typeIntoWindow("ctrl+q"); }},
  };
  for (const auto& [name, end] : ends) {
    SCOPED_TRACE(name);
    configure();
    auto program = start();
    ASSERT_TRUE(waitFor([&] { return windowShown(); }, 60000)) << log();
    ASSERT_TRUE(instanceSocketExists());
    ASSERT_TRUE(program->running()) << "it ended by itself\n" << log();
    end(*program);
    // 0 only after the destructors ran with no leak and no fault under the sanitizers.
    EXPECT_EQ(program->waitForExit(60000), 0) << log();
    EXPECT_FALSE(instanceSocketExists()) << "the instance socket was closed on the way out";
  }
}

// The answer to one D-Bus call on the session bus the program uses, as gdbus prints it.
std::string sessionCall(const std::string& dest, const std::string& path, const std::string& method,
                        const std::string& args = {}) {
  return outputOf("gdbus call --session --dest '" + dest + "' --object-path '" + path + "' --method " + method + " " +
                  args + " 2>&1");
}

// The first quoted text in gdbus's printing of a reply ("(<['name']>,)" gives name).
std::string firstQuoted(const std::string& printed) {
  const auto open = printed.find('\'');
  const auto close = open == std::string::npos ? open : printed.find('\'', open + 1);
  return close == std::string::npos ? std::string{} : printed.substr(open + 1, close - open - 1);
}

// The id of the menu item whose label is label, in gdbus's printing of a dbusmenu layout; none when absent.
std::optional<int> menuItemId(const std::string& layout, const std::string& label) {
  const auto at = layout.find("'label': <'" + label + "'>");
  if (at == std::string::npos) return std::nullopt;
  // Each item is "(id, {properties}, [children])", and no property holds a brace.
  auto digitsEnd = layout.rfind(", {", at);
  if (digitsEnd == std::string::npos) return std::nullopt;
  auto digitsStart = digitsEnd;
  while (digitsStart > 0 && std::isdigit(static_cast<unsigned char>(layout[digitsStart - 1]))) --digitsStart;
  if (digitsStart == digitsEnd) return std::nullopt;
  return std::stoi(layout.substr(digitsStart, digitsEnd - digitsStart));
}

TEST_F(ProgramItest, WithATrayHostItsIconRegistersAndItsMenuWorksOverDBus) {
  ASSERT_TRUE(desktopReady());
  platform::testing::DBusMockService watcher(platform::testing::SecretServiceSession::shared().bus(), "session",
                                             ZV_SOURCE_DIR "/app/platform/testing/tray_watcher_template.py");
  ASSERT_TRUE(watcher.ready("org.kde.StatusNotifierWatcher"));
  configure();
  auto program = start();
  ASSERT_TRUE(waitFor([&] { return windowShown(); }, 60000)) << log();

  const auto registered = [] {
    return firstQuoted(sessionCall("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                   "org.freedesktop.DBus.Properties.Get",
                                   "org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems"));
  };
  ASSERT_TRUE(waitFor([&] { return !registered().empty(); }, 60000)) << "the icon never registered\n" << log();
  const std::string item = registered();
  const std::string menuPath = firstQuoted(
      sessionCall(item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem Menu"));
  ASSERT_FALSE(menuPath.empty()) << item;
  const auto layout = [&] {
    // As a tray host does before it shows the menu: the program builds it afresh then.
    sessionCall(item, menuPath, "com.canonical.dbusmenu.AboutToShow", "0");
    return sessionCall(item, menuPath, "com.canonical.dbusmenu.GetLayout", "-- 0 -1 '[]'");
  };
  const auto click = [&](const std::string& label) {
    const auto id = menuItemId(layout(), label);
    ASSERT_TRUE(id) << label << "\n" << layout();
    sessionCall(item, menuPath, "com.canonical.dbusmenu.Event", std::to_string(*id) + " clicked '<0>' 0");
  };
  const std::string menu = layout();
  for (const char* label : {"状态：未连接", "打开主界面", "允许同账号控制本设备", "设置...", "退出 ZVRemote"}) {
    EXPECT_TRUE(menuItemId(menu, label)) << label << "\n" << menu;
  }

  // With a tray, closing hides the window (the default), and the menu brings it back.
  closeWindow();
  ASSERT_TRUE(waitFor([&] { return !windowShown(); }, 60000)) << log();
  EXPECT_TRUE(program->running());
  click("打开主界面");
  EXPECT_TRUE(waitFor([&] { return windowShown(); }, 60000)) << log();
  click("退出 ZVRemote");
  EXPECT_EQ(program->waitForExit(60000), 0) << log();
}

// What an update's swap waits for before it removes the old version.
TEST_F(ProgramItest, StartedAfterAnUpdateItSaysSoOnceItsWindowIsShown) {
  ASSERT_TRUE(desktopReady());
  configure();
  const std::filesystem::path started = dir_ / "started";
  auto program = start({}, {"ZV_UPDATE_STARTED_FILE=" + started.string()});
  ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(started); }, 60000)) << log();
  EXPECT_TRUE(windowShown());
  EXPECT_TRUE(program->running());
}

// lintian is left out here: its pass over this build's instrumented program takes longer than a test may run; a
// release's package (scripts/package --deb) is always checked with it.
TEST_F(ProgramItest, ItsDebianPackageInstallsIntoAScratchRootAndStartsFromThere) {
  ASSERT_TRUE(desktopReady());
  const std::filesystem::path tree = dir_ / "tree", out = dir_ / "out", root = dir_ / "root";
  const auto run = [&](const std::string& command) {
    return std::system(("(" + command + ") >>'" + (dir_ / "deb.log").string() + "' 2>&1").c_str());
  };
  ASSERT_EQ(run("cmake --install '" ZV_BUILD_DIR "' --prefix '" + tree.string() + "' --strip"), 0) << readLog("deb.log");
  ASSERT_EQ(run("'" ZV_SOURCE_DIR "/scripts/deb' --tree '" + tree.string() + "' --version 0.1.0 --build 1 --lintian no --out '" +
                out.string() + "'"),
            0)
      << readLog("deb.log");
  const std::filesystem::path package = out / "zvremote_0.1.0_amd64.deb";
  ASSERT_TRUE(std::filesystem::exists(package)) << readLog("deb.log");
  const std::string fields = outputOf("dpkg-deb --field '" + package.string() + "' Depends");
  EXPECT_NE(fields.find("libqt6widgets6"), std::string::npos) << fields;
  const std::string files = outputOf("dpkg-deb --contents '" + package.string() + "'");
  for (const char* path : {"./usr/bin/zvremote -> ../lib/zvremote/bin/zvremote", "./usr/lib/zvremote/lib/libzvcore.so",
                           "./usr/share/applications/zvremote.desktop",
                           "./usr/share/icons/hicolor/scalable/apps/zvremote.svg", "./usr/share/doc/zvremote/copyright"}) {
    EXPECT_NE(files.find(path), std::string::npos) << path << "\n" << files;
  }

  // Into a scratch root with a dpkg database of its own, whose other packages are not there.
  for (const char* folder : {"var/lib/dpkg/info", "var/lib/dpkg/updates", "var/lib/dpkg/triggers"}) {
    std::filesystem::create_directories(root / folder);
  }
  std::ofstream(root / "var/lib/dpkg/status").close();
  ASSERT_EQ(run("dpkg --root='" + root.string() + "' --log='" + (dir_ / "dpkg.log").string() +
                "' --force-depends --force-script-chrootless -i '" + package.string() + "'"),
            0)
      << readLog("deb.log");
  EXPECT_TRUE(update::installedByPackageManager(QString::fromStdString((root / "usr/bin/zvremote").string())));

  configure();
  const std::filesystem::path started = dir_ / "started";
  auto program = start({}, {"ZV_UPDATE_STARTED_FILE=" + started.string()}, (root / "usr/bin/zvremote").string());
  ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(started); }, 60000)) << log();
  EXPECT_TRUE(windowShown());
}

TEST_F(ProgramItest, WithQuitAppClosingTheWindowEndsTheProgramCleanly) {
  ASSERT_TRUE(desktopReady());
  configure("zv.mac.closeWindowAction=quit_app\n");
  auto program = start();
  ASSERT_TRUE(waitFor([&] { return windowShown(); }, 60000)) << log();
  closeWindow();
  // Under the sanitizers a leak or a fault at the end is an exit code other than 0.
  EXPECT_EQ(program->waitForExit(60000), 0) << log();
}

}  // namespace
}  // namespace zv::app::shell


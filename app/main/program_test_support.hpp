#pragma once
// What the tests of the built program share: an X desktop of the test's own (Xvfb with openbox, which has no
// tray), the Secret Service of the test process's session bus, logind and UPower stand-ins on a private system bus,
// the development server on loopback, and the program started there with a configuration and a runtime folder of
// its own. Included by the test files only, which are given the program's path.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/platform/testing/private_bus_test_support.hpp"
#include "app/platform/testing/secret_service_test_support.hpp"
#include "app/platform/testing/window_map_test_support.hpp"
#include "app/platform/testing/xvfb_test_support.hpp"
#include "app/workbench/workbench_texts.hpp"
#include "tools/devserver/server/test_server.hpp"

namespace zv::app::shell::testing {

using platform::testing::ChildProcess;
using platform::testing::outputOf;

class ProgramItest : public ::testing::Test {
 protected:
  ProgramItest() : dir_(devserver::testing::scratch_dir("program")) {
    server_.emplace(devserver::testing::loopback_server_setup(dir_, false).options);
    std::filesystem::create_directories(dir_ / "config/zvremote");
    std::filesystem::create_directory(dir_ / "runtime");
    std::filesystem::permissions(dir_ / "runtime", std::filesystem::perms::owner_all);
  }
  ~ProgramItest() override {
    server_.reset();
    std::filesystem::remove_all(dir_);
  }

  // The server the programs are configured for: the one on loopback, or another a test chose.
  std::string serverUrl() const {
    return serverUrl_.empty() ? "http://127.0.0.1:" + std::to_string(server_->port()) : serverUrl_;
  }
  // A fresh configuration that names the server on loopback, and more lines of its own; home as startOnDesktop's.
  void configure(const std::string& extraLines = {}, const std::string& home = {}) {
    std::filesystem::create_directories(dir_ / home / "config/zvremote");
    std::ofstream(dir_ / home / "config/zvremote/zvremote.ini") << "[General]\nzv.serverURL=" << serverUrl() << "\n"
                                                                << extraLines;
  }
  bool desktopReady() const {
    return xvfb_.ready() && openbox_.ready() && platform::testing::SecretServiceSession::shared().ready() &&
           !systemBus_.address().empty() && logind_.ready("org.freedesktop.login1") &&
           upower_.ready("org.freedesktop.UPower");
  }
  std::unique_ptr<ChildProcess> start(std::vector<std::string> args = {}, std::vector<std::string> env = {},
                                      const std::string& program = ZVREMOTE_PROGRAM,
                                      const std::string& logName = "program.log") {
    args.insert(args.begin(), program);
    // The X keyboard library copies bounded strings that are not terminated, which the strict string check
    // takes for overflows; the program's own code keeps every other check of the run.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string asan = "ASAN_OPTIONS=" + std::string(sanitizer ? sanitizer : "") + ":strict_string_checks=0";
    env.insert(env.end(), {"DISPLAY=" + xvfb_.display(), "QT_QPA_PLATFORM=xcb", asan,
                           "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                           "XDG_RUNTIME_DIR=" + (dir_ / "runtime").string(),
                           "DBUS_SYSTEM_BUS_ADDRESS=" + systemBus_.address(),
                           "PULSE_SERVER=unix:" + (dir_ / "no-sound").string()});
    return std::make_unique<ChildProcess>(std::move(args), std::move(env), -1, std::string{},
                                          (dir_ / logName).string());
  }
  std::string shownWindows() const {
    return outputOf("DISPLAY=" + xvfb_.display() + " xdotool search --onlyvisible --name '" + title_ + "' 2>/dev/null");
  }
  bool windowShown() const { return !shownWindows().empty(); }
  void closeWindow() const {
    std::system(("DISPLAY=" + xvfb_.display() + " wmctrl -c '" + title_ + "'").c_str());
  }
  // Fronts the main window and types keys into it (xdotool's names: "ctrl+q").
  void typeIntoWindow(const std::string& keys) const {
    std::system(("DISPLAY=" + xvfb_.display() + " xdotool search --onlyvisible --name '" + title_ +
                 "' windowactivate --sync key --clearmodifiers " + keys + " >/dev/null 2>&1")
                    .c_str());
  }
  // The program's single-instance socket, which only an orderly end takes away; home as startOnDesktop's.
  bool instanceSocketExists(const std::string& home = {}) const {
    return std::filesystem::exists(dir_ / home / "runtime/zvremote/url-handler.sock");
  }
  std::string readLog(const std::string& name) const {
    std::ifstream in(dir_ / name);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::string log() const { return readLog("program.log"); }

  std::filesystem::path dir_;
  std::optional<devserver::testing::RunningServer> server_;
  std::string serverUrl_;
  platform::testing::XvfbServer xvfb_;
  platform::testing::OpenboxManager openbox_{xvfb_.display()};
  platform::testing::PrivateBus systemBus_{"system"};
  platform::testing::DBusMockService logind_{systemBus_, "system", "logind"};
  platform::testing::DBusMockService upower_{systemBus_, "system", "upower"};
  const std::string title_ = workbench::texts::windowTitle().toStdString();
};

// The desktops the program meets, each with a session bus of its own for the programs the test starts there.
enum class Desktop {
  noSecretService,
  noKeyringYet,     // a keyring daemon, no keyring made yet
  lockedKeyring,
  unlockedKeyring,
};

// The program on one of those desktops, with a keyring prompter stand-in (python3-dbusmock) and the
// accessibility bus on its session bus, walked over AT-SPI as a user would.
class DesktopProgramItest : public ProgramItest {
 protected:
  // A session bus as the desktop has it, with the keyring prompter stand-in and the accessibility bus on it.
  void makeDesktop(Desktop desktop, const std::string& answer = "cancel") {
    if (desktop == Desktop::noSecretService) {
      bareBus_ = std::make_unique<platform::testing::PrivateBus>("session");
    } else {
      using Keyring = platform::testing::SecretServiceSession::Keyring;
      keyring_ = std::make_unique<platform::testing::SecretServiceSession>(
          desktop == Desktop::noKeyringYet ? Keyring::none : Keyring::unlocked);
    }
    equipDesktop(sessionBus(), answer);
  }
  // The desktop of another's session bus (a Wayland compositor's), with no Secret Service.
  void makeDesktopOn(const platform::testing::PrivateBus& bus) {
    givenBus_ = &bus;
    equipDesktop(bus, "cancel");
  }
  void equipDesktop(const platform::testing::PrivateBus& bus, const std::string& answer) {
    prompter_ = std::make_unique<platform::testing::DBusMockService>(
        bus, "session", ZV_SOURCE_DIR "/app/platform/testing/keyring_prompter_template.py",
        "{\"answer\": \"" + answer + "\"}");
    accessibility_ = std::make_unique<platform::testing::AccessibilityBus>(bus, xvfb_.display());
  }
  const platform::testing::PrivateBus& sessionBus() const {
    return givenBus_ ? *givenBus_ : keyring_ ? keyring_->bus() : *bareBus_;
  }
  bool desktopReady(Desktop desktop) const {
    return ProgramItest::desktopReady() && prompter_->ready("org.gnome.keyring.SystemPrompter") && accessibility_->ready() &&
           (desktop == Desktop::noSecretService || keyring_->ready()) &&
           (desktop != Desktop::lockedKeyring || keyring_->lockKeyring());
  }
  // The program on this desktop, and how long its main window took to map; home names another copy's own
  // configuration (configure()'s), runtime folder and log under the test's folder, none the test's first copy;
  // netns a network namespace (of /run/netns) to run it in, none the test's own; extraEnv more of its environment.
  std::unique_ptr<ChildProcess> startOnDesktop(std::chrono::milliseconds& mapped, const std::string& home = {},
                                               const std::string& netns = {}, std::vector<std::string> extraEnv = {}) {
    std::vector<std::string> env{"DBUS_SESSION_BUS_ADDRESS=" + sessionBus().address(),
                                 "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    if (!home.empty()) {
      const std::filesystem::path own = dir_ / home;
      std::filesystem::create_directories(own / "runtime");
      std::filesystem::permissions(own / "runtime", std::filesystem::perms::owner_all);
      env.insert(env.end(), {"XDG_CONFIG_HOME=" + (own / "config").string(), "XDG_RUNTIME_DIR=" + (own / "runtime").string()});
    }
    platform::testing::WindowMapWatch watch(xvfb_.display());
    const auto started = std::chrono::steady_clock::now();
    const std::string logName = home.empty() ? "program.log" : home + ".log";
    auto program = netns.empty() ? start({}, std::move(env), ZVREMOTE_PROGRAM, logName)
                                 : start(inNamespace(netns, {ZVREMOTE_PROGRAM}), std::move(env), "/usr/bin/nsenter", logName);
    const auto shown = watch.waitForMapped(title_, 60000);
    mapped = shown ? std::chrono::duration_cast<std::chrono::milliseconds>(*shown - started)
                   : std::chrono::milliseconds::max();
    return program;
  }
  // What the user finds, walked over AT-SPI by the script (a file of app/main) with the server's address
  // and args, in netns as startOnDesktop's; its report when it failed.
  std::optional<std::string> walk(const std::string& script, std::vector<std::string> args,
                                  const std::string& netns = {}) {
    const std::filesystem::path out = dir_ / "walk.log";
    std::filesystem::remove(out);
    args.insert(args.begin(), {"/usr/bin/python3", ZV_SOURCE_DIR "/app/main/" + script, serverUrl()});
    if (!netns.empty()) {
      args = inNamespace(netns, std::move(args));
      args.insert(args.begin(), "/usr/bin/nsenter");
    }
    ChildProcess reader(std::move(args),
                        {"DISPLAY=" + xvfb_.display(), "DBUS_SESSION_BUS_ADDRESS=" + sessionBus().address()}, -1, {},
                        out.string());
    if (reader.waitForExit(240'000) == 0) return std::nullopt;
    return readLog("walk.log") + log();
  }
  // The dialogs the keyring put up through the prompter so far.
  int prompts() const {
    const std::string calls = outputOf("gdbus call --address '" + sessionBus().address() +
                                       "' --dest org.gnome.keyring.SystemPrompter --object-path "
                                       "/org/gnome/keyring/Prompter --method "
                                       "org.freedesktop.DBus.Mock.GetMethodCalls PerformPrompt 2>&1");
    int count = 0;
    for (auto at = calls.find("<objectpath '"); at != std::string::npos; at = calls.find("<objectpath '", at + 1)) {
      ++count;
    }
    return count;
  }
  // nsenter's arguments that run command in the network namespace netns (nsenter becomes the command).
  static std::vector<std::string> inNamespace(const std::string& netns, std::vector<std::string> command) {
    command.insert(command.begin(), {"--net=/run/netns/" + netns, "--"});
    return command;
  }
  bool endsInOrder(ChildProcess& program, const std::string& home = {}) {
    ::kill(program.pid(), SIGTERM);
    // 0 only after the destructors ran with no leak and no fault under the sanitizers.
    return program.waitForExit(60000) == 0 && !instanceSocketExists(home);
  }

  const platform::testing::PrivateBus* givenBus_ = nullptr;
  std::unique_ptr<platform::testing::PrivateBus> bareBus_;
  std::unique_ptr<platform::testing::SecretServiceSession> keyring_;
  std::unique_ptr<platform::testing::DBusMockService> prompter_;
  std::unique_ptr<platform::testing::AccessibilityBus> accessibility_;
};

}  // namespace zv::app::shell::testing

#pragma once
// What the tests of the built program share: an X desktop of the test's own (Xvfb with openbox, which has no
// tray), the Secret Service of the test process's session bus, logind and UPower stand-ins on a private system bus,
// the development server on loopback, and the program started there with a configuration and a runtime folder of
// its own. Included by the test files only, which are given the program's path.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/platform/testing/private_bus_test_support.hpp"
#include "app/platform/testing/secret_service_test_support.hpp"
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

  std::string serverUrl() const { return "http://127.0.0.1:" + std::to_string(server_->port()); }
  // A fresh configuration that names the server on loopback, and more lines of its own.
  void configure(const std::string& extraLines = {}) {
    std::ofstream(dir_ / "config/zvremote/zvremote.ini") << "[General]\nzv.serverURL=" << serverUrl() << "\n"
                                                         << extraLines;
  }
  bool desktopReady() const {
    return xvfb_.ready() && openbox_.ready() && platform::testing::SecretServiceSession::shared().ready() &&
           !systemBus_.address().empty() && logind_.ready("org.freedesktop.login1") &&
           upower_.ready("org.freedesktop.UPower");
  }
  std::unique_ptr<ChildProcess> start(std::vector<std::string> args = {}, std::vector<std::string> env = {},
                                      const std::string& program = ZVREMOTE_PROGRAM) {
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
                                          (dir_ / "program.log").string());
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
  // The program's single-instance socket, which only an orderly end takes away.
  bool instanceSocketExists() const { return std::filesystem::exists(dir_ / "runtime/zvremote/url-handler.sock"); }
  std::string readLog(const std::string& name) const {
    std::ifstream in(dir_ / name);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::string log() const { return readLog("program.log"); }

  std::filesystem::path dir_;
  std::optional<devserver::testing::RunningServer> server_;
  platform::testing::XvfbServer xvfb_;
  platform::testing::OpenboxManager openbox_{xvfb_.display()};
  platform::testing::PrivateBus systemBus_{"system"};
  platform::testing::DBusMockService logind_{systemBus_, "system", "logind"};
  platform::testing::DBusMockService upower_{systemBus_, "system", "upower"};
  const std::string title_ = workbench::texts::windowTitle().toStdString();
};

}  // namespace zv::app::shell::testing

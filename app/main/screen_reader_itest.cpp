// The built program as a screen reader meets it: three copies, each with a configuration of its own, on an X
// desktop of the test's own with the accessibility bus on a private session bus, against the development server
// on loopback. screen_reader_walk.py, over AT-SPI alone, registers on the first and signs in on the others through
// the e-mail form, reads and toggles every switch, finds nothing of a hidden window or a closed pop-up reading as
// shown, and reads the device cards in the order they are drawn.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/platform/testing/private_bus_test_support.hpp"
#include "app/platform/testing/xvfb_test_support.hpp"
#include "tools/devserver/server/test_server.hpp"

namespace zv::app::shell {
namespace {

using platform::testing::ChildProcess;
using platform::testing::waitFor;

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

class ScreenReaderItest : public ::testing::Test {
 protected:
  ScreenReaderItest() : dir_(devserver::testing::scratch_dir("screen_reader")) {
    server_.emplace(devserver::testing::loopback_server_setup(dir_, false).options);
  }
  ~ScreenReaderItest() override {
    programs_.clear();
    server_.reset();
    std::filesystem::remove_all(dir_);
  }

  std::string serverUrl() const { return "http://127.0.0.1:" + std::to_string(server_->port()); }
  std::vector<std::string> desktop() const {
    return {"DISPLAY=" + xvfb_.display(), "DBUS_SESSION_BUS_ADDRESS=" + sessionBus_.address(),
            "DBUS_SYSTEM_BUS_ADDRESS=" + systemBus_.address()};
  }
  bool desktopReady() const {
    return xvfb_.ready() && openbox_.ready() && !systemBus_.address().empty() &&
           logind_.ready("org.freedesktop.login1") && upower_.ready("org.freedesktop.UPower") && accessibility_.ready();
  }
  // A copy of the program with a configuration, a runtime folder and a log of its own.
  ChildProcess& startProgram(const std::string& name) {
    const std::filesystem::path home = dir_ / name;
    std::filesystem::create_directories(home / "config/zvremote");
    std::filesystem::create_directories(home / "runtime");
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
    std::ofstream(home / "config/zvremote/zvremote.ini") << "[General]\nzv.serverURL=" << serverUrl() << "\n";
    // The X keyboard library copies bounded strings that are not terminated, which the strict string check
    // takes for overflows; the program's own code keeps every other check of the run.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> env = desktop();
    env.insert(env.end(), {"ASAN_OPTIONS=" + std::string(sanitizer ? sanitizer : "") + ":strict_string_checks=0",
                           "QT_QPA_PLATFORM=xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1",
                           "XDG_CONFIG_HOME=" + (home / "config").string(),
                           "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
                           "PULSE_SERVER=unix:" + (dir_ / "no-sound").string()});
    programs_.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{ZVREMOTE_PROGRAM}, env, -1,
                                                       std::string{}, (home / "program.log").string()));
    return *programs_.back();
  }
  std::string logs() const {
    std::string all;
    for (const char* name : {"a", "b", "c"}) all += readFile(dir_ / name / "program.log");
    return all;
  }

  std::filesystem::path dir_;
  std::optional<devserver::testing::RunningServer> server_;
  platform::testing::XvfbServer xvfb_{1280, 800};
  platform::testing::OpenboxManager openbox_{xvfb_.display()};
  platform::testing::PrivateBus sessionBus_{"session"};
  platform::testing::PrivateBus systemBus_{"system"};
  platform::testing::DBusMockService logind_{systemBus_, "system", "logind"};
  platform::testing::DBusMockService upower_{systemBus_, "system", "upower"};
  platform::testing::AccessibilityBus accessibility_{sessionBus_, xvfb_.display()};
  std::vector<std::unique_ptr<ChildProcess>> programs_;
};

TEST_F(ScreenReaderItest, TheFormsSwitchesAndCardsReadAndWorkThroughTheAccessibilityInterface) {
  ASSERT_TRUE(desktopReady()) << "needs Xvfb, openbox, python3-dbusmock and at-spi2-core (scripts/setup)";
  std::vector<std::string> walk = {"/usr/bin/python3", ZV_SOURCE_DIR "/app/main/screen_reader_walk.py",
                                   serverUrl()};
  for (const char* name : {"a", "b", "c"}) walk.push_back(std::to_string(startProgram(name).pid()));
  const std::filesystem::path out = dir_ / "walk.log";
  ChildProcess reader(walk, desktop(), -1, {}, out.string());
  const auto exit = reader.waitForExit(240'000);
  EXPECT_EQ(exit, 0) << readFile(out) << logs();
  for (const auto& program : programs_) EXPECT_TRUE(program->running()) << logs();
}

}  // namespace
}  // namespace zv::app::shell

// The built program on the desktops people have, each with a session bus of its own and a keyring prompter
// stand-in that counts the prompts and cancels them: no Secret Service at all, a keyring daemon with no keyring
// yet (its prompt to make one cancelled), a locked keyring and an unlocked one. In each the main window maps
// before anything waits for the keyring, at most one prompt comes, the window says once what is not kept, no
// client lock comes up, and a new account signs in through the form against the development server; with the
// unlocked keyring the sign-in is kept for the next start. A signal still ends the program in order while the
// keyring's prompt is open and nobody answers it.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include <gtest/gtest.h>

#include "app/platform/testing/window_map_test_support.hpp"
#include "app/shell/main/program_test_support.hpp"
#include "app/shell/shell_texts.hpp"

namespace zv::app::shell {
namespace {

using platform::testing::ChildProcess;
using platform::testing::SecretServiceSession;
using platform::testing::waitFor;
using Keyring = SecretServiceSession::Keyring;

enum class Desktop { noSecretService, noKeyringYet, lockedKeyring, unlockedKeyring };

struct KeyringDesktop {
  const char* name;
  Desktop desktop;
  int fewestPrompts;
  int mostPrompts;
  QString notice;  // empty: none
};

std::ostream& operator<<(std::ostream& out, const KeyringDesktop& d) { return out << d.name; }

class KeyringDesktopsItest : public testing::ProgramItest {
 protected:
  // A session bus as the desktop has it, with the keyring prompter stand-in and the accessibility bus on it.
  void makeDesktop(Desktop desktop, const std::string& answer = "cancel") {
    if (desktop == Desktop::noSecretService) {
      bareBus_ = std::make_unique<platform::testing::PrivateBus>("session");
    } else {
      keyring_ = std::make_unique<SecretServiceSession>(desktop == Desktop::noKeyringYet ? Keyring::none
                                                                                        : Keyring::unlocked);
    }
    const platform::testing::PrivateBus& bus = sessionBus();
    prompter_ = std::make_unique<platform::testing::DBusMockService>(
        bus, "session", ZV_SOURCE_DIR "/app/platform/testing/keyring_prompter_template.py",
        "{\"answer\": \"" + answer + "\"}");
    accessibility_ = std::make_unique<platform::testing::AccessibilityBus>(bus, xvfb_.display());
  }
  const platform::testing::PrivateBus& sessionBus() const { return keyring_ ? keyring_->bus() : *bareBus_; }
  bool keyringDesktopReady(Desktop desktop) const {
    return desktopReady() && prompter_->ready("org.gnome.keyring.SystemPrompter") && accessibility_->ready() &&
           (desktop == Desktop::noSecretService || keyring_->ready()) &&
           (desktop != Desktop::lockedKeyring || keyring_->lockKeyring());
  }
  // The program on this desktop, and how long its main window took to map.
  std::unique_ptr<ChildProcess> startOnDesktop(std::chrono::milliseconds& mapped) {
    platform::testing::WindowMapWatch watch(xvfb_.display());
    const auto started = std::chrono::steady_clock::now();
    auto program = start({}, {"DBUS_SESSION_BUS_ADDRESS=" + sessionBus().address(), "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"});
    const auto shown = watch.waitForMapped(title_, 60000);
    mapped = shown ? std::chrono::duration_cast<std::chrono::milliseconds>(*shown - started)
                   : std::chrono::milliseconds::max();
    return program;
  }
  // What the user finds, walked over AT-SPI (keyring_walk.py); its report when it failed.
  std::optional<std::string> walk(const ChildProcess& program, const QString& notice, const std::string& mode) {
    const std::filesystem::path out = dir_ / "walk.log";
    std::filesystem::remove(out);
    ChildProcess reader({"/usr/bin/python3", ZV_SOURCE_DIR "/app/shell/main/keyring_walk.py", serverUrl(),
                         std::to_string(program.pid()), notice.toStdString(), mode},
                        {"DISPLAY=" + xvfb_.display(), "DBUS_SESSION_BUS_ADDRESS=" + sessionBus().address()}, -1, {},
                        out.string());
    if (reader.waitForExit(240'000) == 0) return std::nullopt;
    return readLog("walk.log") + log();
  }
  // The dialogs the keyring put up through the prompter so far.
  int prompts() const {
    const std::string calls = testing::outputOf("gdbus call --address '" + sessionBus().address() +
                                                "' --dest org.gnome.keyring.SystemPrompter --object-path "
                                                "/org/gnome/keyring/Prompter --method "
                                                "org.freedesktop.DBus.Mock.GetMethodCalls PerformPrompt 2>&1");
    int count = 0;
    for (auto at = calls.find("<objectpath '"); at != std::string::npos; at = calls.find("<objectpath '", at + 1)) {
      ++count;
    }
    return count;
  }
  bool endsInOrder(ChildProcess& program) {
    ::kill(program.pid(), SIGTERM);
    // 0 only after the destructors ran with no leak and no fault under the sanitizers.
    return program.waitForExit(60000) == 0 && !instanceSocketExists();
  }

  std::unique_ptr<platform::testing::PrivateBus> bareBus_;
  std::unique_ptr<SecretServiceSession> keyring_;
  std::unique_ptr<platform::testing::DBusMockService> prompter_;
  std::unique_ptr<platform::testing::AccessibilityBus> accessibility_;
};

class OnEachKeyringDesktop : public KeyringDesktopsItest, public ::testing::WithParamInterface<KeyringDesktop> {};

TEST_P(OnEachKeyringDesktop, TheWindowMapsFirstTheNoticeShowsOnceAndSignInWorks) {
  const KeyringDesktop& d = GetParam();
  makeDesktop(d.desktop);
  ASSERT_TRUE(keyringDesktopReady(d.desktop)) << "needs Xvfb, openbox, gnome-keyring, python3-dbusmock, at-spi2-core";
  configure();
  std::chrono::milliseconds mapped{};
  auto program = startOnDesktop(mapped);
  ASSERT_NE(mapped, std::chrono::milliseconds::max()) << "the main window never mapped\n" << log();
  std::printf("%s: the main window mapped %lld ms after the start\n", d.name, static_cast<long long>(mapped.count()));

  const auto walked = walk(*program, d.notice, "register");
  EXPECT_FALSE(walked) << *walked;
  EXPECT_GE(prompts(), d.fewestPrompts);
  EXPECT_LE(prompts(), d.mostPrompts);
  EXPECT_TRUE(endsInOrder(*program)) << log();
  if (d.desktop != Desktop::unlockedKeyring) return;

  // The sign-in was kept in the keyring: the next start is signed in, asks nothing and says nothing.
  auto again = startOnDesktop(mapped);
  ASSERT_NE(mapped, std::chrono::milliseconds::max()) << "the main window never mapped again\n" << log();
  std::printf("%s: after a restart the main window mapped %lld ms after the start\n", d.name,
              static_cast<long long>(mapped.count()));
  const auto walkedAgain = walk(*again, {}, "signed-in");
  EXPECT_FALSE(walkedAgain) << *walkedAgain;
  EXPECT_EQ(prompts(), 0);
  EXPECT_TRUE(endsInOrder(*again)) << log();
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, OnEachKeyringDesktop,
    ::testing::Values(KeyringDesktop{"NoSecretService", Desktop::noSecretService, 0, 0, texts::keychainMissing()},
                      // The prompt to make a keyring comes once and is cancelled.
                      KeyringDesktop{"NoKeyringYet", Desktop::noKeyringYet, 1, 1, texts::keychainRefused()},
                      // Locked and not unlocked: at most its unlocking is asked, and cancelled.
                      KeyringDesktop{"LockedKeyring", Desktop::lockedKeyring, 0, 1, texts::keychainRefused()},
                      KeyringDesktop{"UnlockedKeyring", Desktop::unlockedKeyring, 0, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyringDesktopsItest, ASignalEndsItInOrderWhileTheKeyringsPromptIsOpen) {
  // The prompt to make a keyring, which the first start brings to store the device's identity, left open.
  makeDesktop(Desktop::noKeyringYet, "hold");
  ASSERT_TRUE(keyringDesktopReady(Desktop::noKeyringYet));
  configure();
  std::chrono::milliseconds mapped{};
  auto program = startOnDesktop(mapped);
  ASSERT_NE(mapped, std::chrono::milliseconds::max()) << log();
  ASSERT_TRUE(waitFor([&] { return prompts() == 1; }, 60000)) << "no prompt came\n" << log();
  ASSERT_TRUE(program->running()) << log();
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_TRUE(endsInOrder(*program)) << log();
  std::printf("ended %lld ms after the signal\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count()));
  EXPECT_EQ(prompts(), 1) << "the end asked again";
}

}  // namespace
}  // namespace zv::app::shell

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

#include "app/main/program_test_support.hpp"
#include "app/shell/shell_texts.hpp"

namespace zv::app::shell {
namespace {

using platform::testing::ChildProcess;
using platform::testing::waitFor;
using testing::Desktop;
using testing::DesktopProgramItest;

struct KeyringDesktop {
  const char* name;
  Desktop desktop;
  int fewestPrompts;
  int mostPrompts;
  QString notice;  // empty: none
};

std::ostream& operator<<(std::ostream& out, const KeyringDesktop& d) { return out << d.name; }

class OnEachKeyringDesktop : public DesktopProgramItest, public ::testing::WithParamInterface<KeyringDesktop> {};

TEST_P(OnEachKeyringDesktop, TheWindowMapsFirstTheNoticeShowsOnceAndSignInWorks) {
  const KeyringDesktop& d = GetParam();
  makeDesktop(d.desktop);
  ASSERT_TRUE(desktopReady(d.desktop)) << "needs Xvfb, openbox, gnome-keyring, python3-dbusmock, at-spi2-core";
  configure();
  std::chrono::milliseconds mapped{};
  auto program = startOnDesktop(mapped);
  ASSERT_NE(mapped, std::chrono::milliseconds::max()) << "the main window never mapped\n" << log();
  std::printf("%s: the main window mapped %lld ms after the start\n", d.name, static_cast<long long>(mapped.count()));

  const auto walked = walk("keyring_walk.py", {std::to_string(program->pid()), d.notice.toStdString(), "register"});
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
  const auto walkedAgain = walk("keyring_walk.py", {std::to_string(again->pid()), "", "signed-in"});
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

TEST_F(DesktopProgramItest, ASignalEndsItInOrderWhileTheKeyringsPromptIsOpen) {
  // The prompt to make a keyring, which the first start brings to store the device's identity, left open.
  makeDesktop(Desktop::noKeyringYet, "hold");
  ASSERT_TRUE(desktopReady(Desktop::noKeyringYet));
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

// The main window's screen rule and the permission state it keeps.
#include "app/workbench/screen_selection.hpp"

#include <gtest/gtest.h>

namespace zv::app::workbench {
namespace {

TEST(ScreenSelection, TheFirstRuleThatHoldsWins) {
  struct Case {
    ScreenInputs in;
    Screen expected;
    const char* why;
  };
  const Case cases[] = {
      {{true, false, false, false, false, false}, Screen::session, "a session keeps the window signed out"},
      {{true, true, false, false, false, false}, Screen::session, "a session covers missing permissions"},
      {{true, true, true, true, true, true}, Screen::clientLock, "the lock covers a running session"},
      {{true, false, true, false, false, false}, Screen::clientLock, "even one whose sign-in just ended"},
      {{false, false, true, true, true, true}, Screen::signIn, "signed out shows sign-in even with the lock set"},
      {{false, true, true, true, true, true}, Screen::clientLock, "the lock before the workbench"},
      {{false, true, true, false, false, false}, Screen::clientLock, "the lock before the gate"},
      {{false, true, false, true, true, true}, Screen::workbench, "everything granted and the gate passed"},
      {{false, true, false, true, true, false}, Screen::permissionGate, "granted, but the gate not yet passed"},
      {{false, true, false, false, true, true}, Screen::permissionGate, "screen reading missing"},
      {{false, true, false, true, false, true}, Screen::permissionGate, "input control missing"},
  };
  for (const Case& c : cases) EXPECT_EQ(selectScreen(c.in), c.expected) << c.why;
}

TEST(ScreenSelection, APermissionLostSendsBackToTheGateAndOneGrantedDoesNotPassIt) {
  struct Case {
    PermissionState now;
    bool screen, input;
    PermissionState expected;
    const char* why;
  };
  const Case cases[] = {
      {{true, true, true}, true, true, {true, true, true}, "nothing changed, everything granted"},
      {{true, true, true}, false, true, {false, true, false}, "screen reading withdrawn on the workbench"},
      {{false, true, false}, true, true, {true, true, false}, "granted on the gate: the gate stays"},
      {{true, false, true}, true, false, {true, false, false}, "unchanged but missing: not passed"},
      {{false, false, false}, false, false, {false, false, false}, "nothing granted"},
  };
  for (const Case& c : cases) EXPECT_EQ(afterProbe(c.now, c.screen, c.input), c.expected) << c.why;

  EXPECT_EQ(afterGateCompletion({true, true, false}), (PermissionState{true, true, true}));
  EXPECT_EQ(afterGateCompletion({true, false, false}), (PermissionState{true, false, false}))
      << "the gate needs both";
}

}  // namespace
}  // namespace zv::app::workbench

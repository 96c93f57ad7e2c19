// The permission gate: its view as a table of the two permissions and its flags, and its model over the window's
// model on the recording core and a virtual clock: the 0.75 s advance (once per complete grant, not cancelled),
// the front only for grants asked for through the gate, the flags starting over on each return, and the buttons
// reaching the requests, the relaunch and the sign-out.
#include "app/workbench/permission_gate_model.hpp"

#include <gtest/gtest.h>

#include "app/fake_core/service_fixture.hpp"
#include "app/platform/permissions/fake_permission_help.hpp"
#include "app/platform/permissions/fake_permission_probe.hpp"
#include "app/platform/relaunch/fake_relauncher.hpp"
#include "app/workbench/workbench_model.hpp"

namespace zv::app::workbench {
namespace {

using namespace std::chrono_literals;
using bridge::testing::VirtualTimeFixture;

TEST(PermissionGateRules, TheViewFollowsThePermissionsAndTheFlags) {
  struct Case {
    const char* situation;
    GateInputs in;
    QString progress;
    StepStatus step2, step3;
    QString heading;
    bool axEmphasised, axGranted, screenEmphasised, screenGranted;
    QString axButton;
    bool axHint, screenHint;
    QString status;
  };
  const QString n0 = QStringLiteral("已完成 0 / 2"), n1 = QStringLiteral("已完成 1 / 2"), n2 = QStringLiteral("已完成 2 / 2");
  const QString open = QStringLiteral("开启系统权限"), ready = QStringLiteral("权限已就绪");
  const QString go = QStringLiteral("去开启"), again = QStringLiteral("再次打开");
  const QString waiting = QStringLiteral("等待系统授权，完成后自动进入"), done = QStringLiteral("全部完成，正在进入…");
  const Case cases[] = {
      {"nothing granted", {false, false}, n0, StepStatus::current, StepStatus::pending, open, true, false, false,
       false, go, false, false, waiting},
      {"only input control", {false, true}, n1, StepStatus::current, StepStatus::pending, open, false, true, true,
       false, go, false, false, waiting},
      {"only screen reading", {true, false}, n1, StepStatus::current, StepStatus::pending, open, true, false, false,
       true, go, false, false, waiting},
      {"both asked, neither granted", {false, false, {}, true, true}, n0, StepStatus::current, StepStatus::pending,
       open, true, false, false, false, again, true, true, waiting},
      {"asked and granted: no hint", {true, true, {}, true, true}, n2, StepStatus::done, StepStatus::current, ready,
       false, true, false, true, again, false, false, done},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.situation);
    const GateView v = gateView(c.in);
    EXPECT_EQ(v.steps[0].subtitle, "当前账号") << "an empty account title";
    EXPECT_EQ(v.steps[1].subtitle, c.progress);
    EXPECT_EQ(v.steps[1].status, c.step2);
    EXPECT_EQ(v.steps[2].status, c.step3);
    EXPECT_EQ(v.heading, c.heading);
    EXPECT_EQ(v.accessibility.emphasised, c.axEmphasised);
    EXPECT_EQ(v.accessibility.granted, c.axGranted);
    EXPECT_EQ(v.screen.emphasised, c.screenEmphasised);
    EXPECT_EQ(v.screen.granted, c.screenGranted);
    EXPECT_FALSE(v.accessibility.emphasised && v.screen.emphasised);
    EXPECT_EQ(v.accessibility.buttonText, c.axButton);
    EXPECT_EQ(v.accessibility.hintShown, c.axHint);
    EXPECT_EQ(v.screen.hintShown, c.screenHint);
    EXPECT_EQ(v.status, c.status);
  }
  EXPECT_EQ(gateView({true, true}).steps[2].subtitle, "正在自动进入…");
  EXPECT_EQ(gateView({false, true, QStringLiteral("安")}).steps[0].subtitle, "安");
  EXPECT_TRUE(gateView({false, false, {}, false, true, true}).dragTipShown);
  EXPECT_FALSE(gateView({true, false, {}, false, true, true}).dragTipShown) << "the tip lives in the hint";
  EXPECT_TRUE(gateView({false, false, {}, false, false, false, false}).note.has_value()) << "no display";
  EXPECT_FALSE(gateView({true, true}).route.has_value()) << "nothing to say on X";
  EXPECT_EQ(gateView({true, true, {}, false, false, false, true, QStringLiteral("门户")}).route, QStringLiteral("门户"));
}

class PermissionGateTest : public VirtualTimeFixture {
 protected:
  void SetUp() override { makeService(); }
  ~PermissionGateTest() override {
    model_.reset();
    actions_.reset();
    destroyService();
  }
  WorkbenchModel& model() {
    if (!model_) {
      actions_ = std::make_unique<account::AccountActions>(svc(), account::AccountHttpClient{});
      WorkbenchEnvironment env;
      env.accountActions = actions_.get();
      env.permissions = &probe;
      env.defaultStreamPreset = &defaultPreset;
      env.isClientLocked = &locked;
      env.describeDevice = [] { return bridge::SavedPresenceSpec{}; };
      env.startPresence = [](bridge::ZVCoreService&, const bridge::SavedPresenceSpec&) {};
      env.permissionGate = {&requests, &probe, &relauncher, [this] { ++fronted; }, {}};
      model_ = std::make_unique<WorkbenchModel>(svc(), env);
    }
    return *model_;
  }
  PermissionGateModel& gate() { return model().permissionGate(); }
  void signIn() { svc().setJwtToken(QStringLiteral("token-1")); }
  void grant(bool screen, bool input) {
    probe.screen = screen;
    probe.input = input;
    model().refreshPermissionState();
  }

  platform::FakePermissionProbe probe;
  platform::FakePermissionHelp help;
  platform::PermissionRequests requests{probe, help};
  platform::FakeRelauncher relauncher;
  support::Property<std::uint8_t> defaultPreset{1};
  support::Property<bool> locked{false};
  int fronted = 0;

 private:
  std::unique_ptr<account::AccountActions> actions_;
  std::unique_ptr<WorkbenchModel> model_;
};

TEST_F(PermissionGateTest, BothGrantedAdvancesOnce750msLaterAndAgainAfterEachNewCompleteGrant) {
  probe.screen = false;
  probe.input = false;
  signIn();
  ASSERT_EQ(model().screen().get(), Screen::permissionGate);
  grant(true, true);
  EXPECT_TRUE(gate().view().get().allGranted);
  at(749ms);
  EXPECT_EQ(model().screen().get(), Screen::permissionGate);
  at(750ms);
  EXPECT_EQ(model().screen().get(), Screen::workbench);

  // Withdrawn on the workbench: back to the gate. Withdrawn again before the advance fires: it finds a
  // permission missing and the gate stays, ready for the next grant.
  grant(false, true);
  ASSERT_EQ(model().screen().get(), Screen::permissionGate);
  grant(true, true);
  at(1000ms);
  grant(true, false);
  EXPECT_FALSE(gate().didScheduleAutoAdvance());
  at(1500ms);
  EXPECT_EQ(model().screen().get(), Screen::permissionGate);
  // True, false, true within 0.75 s: two advances, each completing.
  grant(true, true);
  at(1600ms);
  grant(true, false);
  grant(true, true);
  at(2250ms);
  EXPECT_EQ(model().screen().get(), Screen::workbench) << "the first one passes";
  grant(false, true);
  grant(true, true);
  at(2350ms);
  EXPECT_EQ(model().screen().get(), Screen::workbench) << "the second one, still pending, passes again";
}

TEST_F(PermissionGateTest, OnlyAGrantAskedForThroughTheGateBringsTheApplicationToTheFront) {
  probe.screen = false;
  probe.input = false;
  signIn();
  grant(false, true);
  EXPECT_EQ(fronted, 0) << "not asked for here";
  gate().requestScreenRecording();
  EXPECT_EQ(gate().view().get().screen.buttonText, "再次打开");
  EXPECT_TRUE(gate().view().get().screen.hintShown);
  at(350ms);
  EXPECT_EQ(help.opened, std::vector<std::string>{"screen"}) << "still refused: its help opens";
  grant(true, true);
  EXPECT_EQ(fronted, 1);
  EXPECT_FALSE(gate().view().get().screen.hintShown);

  // A later return to the gate starts with fresh flags.
  at(2000ms);
  ASSERT_EQ(model().screen().get(), Screen::workbench);
  grant(false, true);
  ASSERT_EQ(model().screen().get(), Screen::permissionGate);
  EXPECT_EQ(gate().view().get().screen.buttonText, "去开启");
  grant(true, true);
  EXPECT_EQ(fronted, 1);
}

TEST_F(PermissionGateTest, TheButtonsReachTheRequestsTheRelaunchAndTheSignOut) {
  probe.screen = false;
  probe.input = false;
  signIn();
  gate().requestAccessibility();
  EXPECT_EQ(help.opened, std::vector<std::string>{"input"});
  gate().repairAccessibility();
  ASSERT_TRUE(support::testing::eventually([&] { return probe.forgotten.load() == 1; }));
  at(200ms);
  EXPECT_EQ(help.opened, (std::vector<std::string>{"input", "input"})) << "asked again after the reset";
  gate().requestScreenRecording();
  gate().showDragToAddTip();
  EXPECT_TRUE(gate().view().get().dragTipShown);
  gate().showDragToAddTip();
  EXPECT_TRUE(gate().view().get().dragTipShown) << "it stays";
  EXPECT_EQ(help.opened.back(), "reveal");
  gate().relaunchApp();
  EXPECT_EQ(relauncher.relaunches, 1);
  gate().logout();
  EXPECT_EQ(model().screen().get(), Screen::signIn);
}

}  // namespace
}  // namespace zv::app::workbench

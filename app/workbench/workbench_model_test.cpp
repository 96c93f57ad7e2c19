// The main window's model on the recording core: the screen it picks as sign-in, permissions, lock and session
// change, the probes on a virtual clock, presence, and the client settings it resets between sessions.
#include "app/workbench/workbench_model.hpp"

#include <gtest/gtest.h>

#include "app/fake_core/service_fixture.hpp"
#include "app/platform/permissions/fake_permission_probe.hpp"

namespace zv::app::workbench {
namespace {

using namespace std::chrono_literals;
using bridge::testing::VirtualTimeFixture;

class WorkbenchModelTest : public VirtualTimeFixture {
 protected:
  void SetUp() override { makeService(); }
  ~WorkbenchModelTest() override {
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
      env.describeDevice = [] { return bridge::SavedPresenceSpec{QStringLiteral("desk"), 4, 2, "Debian 12", 1512, 982}; };
      env.startPresence = [this](bridge::ZVCoreService&, const bridge::SavedPresenceSpec& spec) {
        presenceStarts.push_back(spec);
      };
      model_ = std::make_unique<WorkbenchModel>(svc(), env);
    }
    return *model_;
  }
  void signIn() { svc().setJwtToken(QStringLiteral("token-1")); }

  platform::FakePermissionProbe probe;
  support::Property<std::uint8_t> defaultPreset{1};
  support::Property<bool> locked{false};
  std::vector<bridge::SavedPresenceSpec> presenceStarts;

 private:
  std::unique_ptr<account::AccountActions> actions_;
  std::unique_ptr<WorkbenchModel> model_;
};

TEST_F(WorkbenchModelTest, AMachineWithBothPermissionsGoesFromSignInStraightToTheWorkbench) {
  EXPECT_EQ(model().screen().get(), Screen::signIn);
  EXPECT_TRUE(model().permissions().get().gateCompleted) << "passed from creation";
  signIn();
  EXPECT_EQ(model().screen().get(), Screen::workbench);
}

TEST_F(WorkbenchModelTest, TheGateIsPassedOnlyByItsCompletionOnceBothAreGranted) {
  probe.screen = false;
  signIn();
  EXPECT_EQ(model().screen().get(), Screen::permissionGate);
  model().completePermissionGate();
  EXPECT_EQ(model().screen().get(), Screen::permissionGate) << "screen reading still missing";
  EXPECT_TRUE(presenceStarts.empty());

  model().handleAppear();
  probe.screen = true;
  at(600ms);
  EXPECT_TRUE(model().permissions().get().hasScreenPermission) << "the next probe sees the grant";
  EXPECT_EQ(model().screen().get(), Screen::permissionGate) << "a grant does not pass the gate by itself";
  const auto startsBefore = presenceStarts.size();
  model().completePermissionGate();
  EXPECT_EQ(model().screen().get(), Screen::workbench);
  ASSERT_EQ(presenceStarts.size(), startsBefore + 1) << "completion starts presence while signaling is down";
  EXPECT_EQ(presenceStarts.back().screenWidth, 1512);
}

TEST_F(WorkbenchModelTest, APermissionWithdrawnOnTheWorkbenchBringsTheGateBackWithinOneSteadyInterval) {
  signIn();
  model().handleAppear();
  ASSERT_EQ(model().screen().get(), Screen::workbench);
  probe.input = false;
  at(1200ms);
  EXPECT_EQ(model().screen().get(), Screen::workbench) << "steady: only every third tick probes";
  at(1800ms);
  EXPECT_EQ(model().screen().get(), Screen::permissionGate);
  const int probes = probe.probes;
  at(2400ms);
  EXPECT_GT(probe.probes, probes) << "on the gate every tick probes";
}

TEST_F(WorkbenchModelTest, ProbesRunOnlyWhileShownAndSignedIn) {
  model().handleAppear();
  const int probes = probe.probes;
  at(6s);
  EXPECT_EQ(probe.probes, probes) << "signed out: ticks do nothing";
  EXPECT_TRUE(presenceStarts.empty()) << "signed out: appearing starts no presence";

  signIn();
  model().handleDisappear();
  const int hidden = probe.probes;
  at(12s);
  EXPECT_EQ(probe.probes, hidden) << "hidden: no ticks";
}

TEST_F(WorkbenchModelTest, ASessionKeepsTheWindowOverMissingPermissionsButTheLockCoversIt) {
  signIn();
  showSession();
  model().fpsMouseCaptured.set(true);
  EXPECT_EQ(model().screen().get(), Screen::session);
  probe.screen = false;
  model().refreshPermissionState();
  EXPECT_EQ(model().screen().get(), Screen::session);
  locked.set(true);
  EXPECT_EQ(model().screen().get(), Screen::clientLock);
  EXPECT_FALSE(model().fpsMouseCaptured.get()) << "the lock gives the pointer back";
  locked.set(false);
  EXPECT_EQ(model().screen().get(), Screen::session) << "the session went on underneath";
}

TEST_F(WorkbenchModelTest, ActivationProbesALiveConnectionAndRestartsADeadOne) {
  const auto socket = connectSignaling();
  bridge::testing::IdlePresence presence;
  svc().setAccountServices(&presence);
  svc().signaling.presenceLoopTask = presence.startPresenceLoop(svc());
  model();
  clearCalls();
  model().handleAppDidBecomeActive();
  EXPECT_EQ(calls("zv_node_ping_signaling").size(), 1u);
  EXPECT_TRUE(presenceStarts.empty());

  core().on_signaling_state(core().context, 0, "closed");
  settle();
  ASSERT_FALSE(svc().signaling.isSignalingConnected.get());
  model().handleAppDidBecomeActive();
  EXPECT_EQ(presenceStarts.size(), 1u);
  svc().setAccountServices(nullptr);
}

TEST_F(WorkbenchModelTest, ClientSettingsFollowThePreferencesAndResetBetweenSessions) {
  EXPECT_EQ(model().qualityPreset.get(), 1);
  defaultPreset.set(2);
  EXPECT_EQ(model().qualityPreset.get(), 2) << "a changed default applies at once";
  model().qualityPreset.set(0);
  model().handleAppear();
  EXPECT_EQ(model().qualityPreset.get(), 2) << "appearing copies the default again";

  signIn();
  showSession();
  model().fpsMouseCaptured.set(true);
  model().remotePrivacyEnabled.set(true);
  model().isSessionMuted.set(false);
  svc().clientSession.activeClientSessionId.set(std::nullopt);
  EXPECT_FALSE(model().fpsMouseCaptured.get());
  EXPECT_TRUE(model().remotePrivacyEnabled.get());
  svc().clientSession.isRemoteDesktopPresented.set(false);
  EXPECT_FALSE(model().remotePrivacyEnabled.get());
  EXPECT_FALSE(model().isSessionMuted.get()) << "mute stays for the next session";
}

}  // namespace
}  // namespace zv::app::workbench

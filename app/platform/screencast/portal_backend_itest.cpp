// The portal's routes against the real desktop portal and its GNOME backend on mutter headless, with PipeWire
// and WirePlumber on a private bus: its dialogs answered on the compositor's screen as a person would, a window
// of ours in a known colour that logs the input it receives.
#include <gtest/gtest.h>

#include <future>

#include "app/platform/permissions/fake_permission_help.hpp"
#include "app/platform/screencast/mutter_input_injection.hpp"
#include "app/platform/screencast/portal_input_injection.hpp"
#include "app/platform/screencast/portal_permissions.hpp"
#include "app/platform/screencast/portal_screen_capture.hpp"
#include "app/platform/testing/frame_log_test_support.hpp"
#include "app/platform/testing/headless_gnome_test_support.hpp"
#include "app/platform/testing/portal_dialogs_test_support.hpp"
#include "app/platform/testing/wayland_test_window_test_support.hpp"
#include "app/platform/testing/xvfb_test_support.hpp"

namespace zv::app::platform {
namespace {

using testing::centreLuma;
using testing::FrameLog;
using testing::lumaOf;
using testing::PortalDialogs;
using testing::WaylandInput;
using testing::waitFor;

constexpr std::uint32_t kGreenPixel = 0x00ff00, kRedPixel = 0xff0000;

bool showsColour(const CapturedFrame& f, std::uint32_t colour) {
  return f.status == FrameStatus::Complete && std::abs(centreLuma(*f.picture) - lumaOf(colour)) <= 4;
}

class PortalBackend : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gnome_ = new testing::HeadlessGnome(1280, 800, true); }
  static void TearDownTestSuite() {
    delete gnome_;
    gnome_ = nullptr;
  }
  void SetUp() override {
    ASSERT_FALSE(gnome_->waylandSocket().empty()) << gnome_->problem();
    window_ = std::make_unique<testing::WaylandTestWindow>(gnome_->waylandSocket(), kGreenPixel);
    ASSERT_TRUE(waitFor([&] { return window_->shown(); }));
  }
  static testing::HeadlessGnome* gnome_;
  std::unique_ptr<testing::WaylandTestWindow> window_;
};
testing::HeadlessGnome* PortalBackend::gnome_ = nullptr;

TEST_F(PortalBackend, TheFirstCastAsksAndTheKeptGrantStartsTheNextWithoutAsking) {
  const auto offer = portalOffer();
  ASSERT_TRUE(offer);
  EXPECT_GE(offer->screenCastVersion, 4u);
  EXPECT_TRUE(offer->cursorMetadata);
  auto grants = std::make_shared<RunPortalGrants>();
  PortalPermissionProbe probe(grants);
  EXPECT_TRUE(probe.displayReachable());
  EXPECT_FALSE(probe.screenCaptureGranted());

  auto cursor = std::make_shared<CastCursor>();
  PortalScreenCapture capture(grants, cursor);
  // The monitor list comes from the portal's streams: the first session asks.
  PortalDialogs dialogs;
  auto listing = std::async(std::launch::async, [&] { return capture.shareableContent(false); });
  ASSERT_TRUE(dialogs.shareMonitor()) << dialogs.problem();
  auto content = listing.get();
  ASSERT_TRUE(content) << content.error();
  ASSERT_EQ(content->displays.size(), 1u);
  const auto display = content->displays[0];
  EXPECT_EQ(display.frame, (CaptureRect{0, 0, 1280, 800}));
  EXPECT_TRUE(display.primary);
  EXPECT_TRUE(content->windows.empty());
  EXPECT_TRUE(probe.screenCaptureGranted());

  // Windows are nobody's to capture or leave out on Wayland: refused before anything asks.
  EXPECT_FALSE(capture.startStream(WindowFilter{1}, {640, 400, 30}, {}));
  EXPECT_FALSE(capture.startStream(DisplayFilter{display.displayId, {5}}, {640, 400, 30}, {}));

  // Nobody answers from here on: the kept grant starts each session without a dialog.
  FrameLog frames;
  auto stream = capture.startStream(DisplayFilter{display.displayId, {}}, {1280, 800, 30}, frames.handlers());
  ASSERT_TRUE(stream) << stream.error();
  EXPECT_FALSE(grants->restoreToken(PortalGrant::screenCast).empty());
  ASSERT_TRUE(waitFor([&] {
    const auto all = frames.all();
    return std::any_of(all.begin(), all.end(), [](auto& f) { return showsColour(f, kGreenPixel); }) && all.size() >= 5 &&
           std::all_of(all.end() - 3, all.end(), [](auto& f) { return f.status == FrameStatus::Idle; });
  })) << frames.describe();
  const auto resting = frames.all().size();
  window_->setColour(kRedPixel);
  ASSERT_TRUE(waitFor([&] {
    const auto all = frames.all();
    return std::any_of(all.begin() + resting, all.end(), [](auto& f) { return showsColour(f, kRedPixel); });
  })) << frames.describe();
  // The cursor comes as the cast's metadata: moved by the compositor's own input here.
  auto mover = MutterInputInjection::open();
  ASSERT_TRUE(mover) << mover.error();
  (*mover)->moveTo({300, 200});
  EXPECT_TRUE(waitFor([&] { return cursor->known && cursor->x == 300 && cursor->y == 200; }));
  auto still = capture.captureStill(DisplayFilter{display.displayId, {}}, 640, 400);
  ASSERT_TRUE(still) << still.error();
  EXPECT_LE(std::abs(centreLuma(**still) - lumaOf(kRedPixel)), 4);
  EXPECT_FALSE(frames.stopped());
  stream->reset();
}

TEST_F(PortalBackend, ADeclinedRequestEndsTheStartAndTheNextOneAsksAfresh) {
  auto grants = std::make_shared<RunPortalGrants>();
  grants->keep(PortalGrant::screenCast, "00000000-0000-0000-0000-000000000000");
  PortalScreenCapture capture(grants);
  // A token the portal does not know asks again; the user declines.
  PortalDialogs dialogs;
  auto listing = std::async(std::launch::async, [&] { return capture.shareableContent(false); });
  ASSERT_TRUE(dialogs.cancel()) << dialogs.problem();
  auto content = listing.get();
  ASSERT_FALSE(content);
  EXPECT_EQ(content.error(), "the desktop's request to share the screen was declined");
  EXPECT_TRUE(grants->restoreToken(PortalGrant::screenCast).empty());
  // The host's retries meet the refusal for a while, without asking.
  FrameLog refused;
  const auto retry = capture.startStream(DisplayFilter{1, {}}, {640, 400, 30}, refused.handlers());
  ASSERT_FALSE(retry);
  EXPECT_EQ(retry.error(), "the desktop's request to share the screen was declined");
  EXPECT_TRUE(refused.all().empty()) << "no picture at all, never a black one";

  // The user asks again (the gate's request): the next session asks afresh.
  PortalScreenCapture again(grants);
  auto granted = std::async(std::launch::async, [&] { return again.shareableContent(false); });
  ASSERT_TRUE(dialogs.shareMonitor()) << dialogs.problem();
  content = granted.get();
  ASSERT_TRUE(content) << content.error();
  FrameLog frames;
  auto stream =
      again.startStream(DisplayFilter{content->displays[0].displayId, {}}, {640, 400, 30}, frames.handlers());
  ASSERT_TRUE(stream) << stream.error();
  ASSERT_TRUE(waitFor([&] {
    const auto all = frames.all();
    return std::any_of(all.begin(), all.end(), [](auto& f) { return showsColour(f, kGreenPixel); });
  })) << frames.describe();
  stream->reset();
}

TEST_F(PortalBackend, AGrantWithdrawnWhileStreamingEndsTheStreamAndIsNotAskedForAgain) {
  auto grants = std::make_shared<RunPortalGrants>();
  PortalPermissionProbe probe(grants);
  PortalScreenCapture capture(grants);
  std::uint32_t display = 0;
  {
    PortalDialogs dialogs;
    auto listing = std::async(std::launch::async, [&] { return capture.shareableContent(false); });
    ASSERT_TRUE(dialogs.shareMonitor()) << dialogs.problem();
    auto content = listing.get();
    ASSERT_TRUE(content) << content.error();
    display = content->displays[0].displayId;
  }
  FrameLog frames;
  auto stream = capture.startStream(DisplayFilter{display, {}}, {640, 400, 30}, frames.handlers());
  ASSERT_TRUE(stream) << stream.error();
  ASSERT_TRUE(waitFor([&] {
    const auto all = frames.all();
    return std::any_of(all.begin(), all.end(), [](auto& f) { return showsColour(f, kGreenPixel); });
  })) << frames.describe();

  // The desktop's user withdraws the screen: the stream says it ended, and no picture comes after that.
  ASSERT_TRUE(gnome_->withdrawScreenCasts());
  ASSERT_TRUE(waitFor([&] { return frames.stopped().has_value(); })) << frames.describe();
  EXPECT_EQ(frames.stopped(), "the screen cast ended");
  const auto atStop = frames.all().size();
  // The host's restart finds the grant gone: the portal's dialog is withdrawn unanswered instead of waiting for a
  // user who just said no, the token is forgotten, and the gate no longer reports the screen as granted.
  PortalDialogs dialogs;
  auto restart = std::async(std::launch::async, [&] { return capture.startStream(DisplayFilter{display, {}}, {640, 400, 30}, {}); });
  EXPECT_TRUE(waitFor([&] { return dialogs.shown(); })) << "the portal asks again for a withdrawn grant";
  const auto restarted = restart.get();
  ASSERT_FALSE(restarted);
  EXPECT_EQ(restarted.error(), "nobody answered the desktop's request to share the screen");
  // Withdrawing a dialog goes through the portal and its backend: slow on a loaded machine.
  EXPECT_TRUE(waitFor([&] { return !dialogs.shown(); }, 60000));
  EXPECT_TRUE(grants->restoreToken(PortalGrant::screenCast).empty());
  EXPECT_FALSE(probe.screenCaptureGranted());
  EXPECT_EQ(frames.all().size(), atStop);
  stream->reset();
}

TEST_F(PortalBackend, TheGatesRequestAsksThroughThePortalAndTheProbeSeesTheKeptGrant) {
  auto grants = std::make_shared<RunPortalGrants>();
  PortalPermissionProbe probe(grants);
  auto pages = std::make_unique<FakePermissionHelp>();
  auto* opened = &pages->opened;
  PortalPermissionHelp help(grants, std::move(pages));
  EXPECT_FALSE(probe.screenCaptureGranted());
  PortalDialogs dialogs;
  help.openScreenCaptureHelp();
  ASSERT_TRUE(dialogs.shareMonitor()) << dialogs.problem();
  EXPECT_TRUE(waitFor([&] { return probe.screenCaptureGranted(); }));
  EXPECT_TRUE(opened->empty()) << "the portal's own request, no help page";
  // This portal keeps no remote-desktop grant: input counts as open (it asks at each session), and its request
  // can only explain that.
  EXPECT_TRUE(probe.inputControlGranted());
  help.openInputControlHelp();
  EXPECT_EQ(*opened, std::vector<std::string>{"input"});
  probe.forgetGrants();
  EXPECT_FALSE(probe.screenCaptureGranted());

  // A program that ends while the portal still asks takes its dialog away.
  PortalDialogs next;
  {
    PortalPermissionHelp leaving(grants, std::make_unique<FakePermissionHelp>());
    leaving.openScreenCaptureHelp();
    ASSERT_TRUE(waitFor([&] { return next.shown(); }));
  }
  EXPECT_TRUE(waitFor([&] { return !next.shown(); }, 60000));
  EXPECT_FALSE(probe.screenCaptureGranted());
}

TEST_F(PortalBackend, InputAsksAtTheFirstEventAndReachesTheFocusedWindow) {
  auto grants = std::make_shared<RunPortalGrants>();
  auto input = PortalInputInjection::open(grants);
  ASSERT_TRUE(input) << input.error();
  auto& in = **input;
  const auto seen = [&](auto pred) {
    return waitFor([&] {
      const auto all = window_->events();
      return std::any_of(all.begin(), all.end(), pred);
    });
  };
  // This portal (version 1) keeps no remote-desktop grant: its dialog at the first event of each session.
  PortalDialogs dialogs;
  auto moved = std::async(std::launch::async, [&] { in.moveTo({640, 400}); });
  ASSERT_TRUE(dialogs.allowRemoteControl()) << dialogs.problem();
  moved.get();
  EXPECT_TRUE(seen([](const WaylandInput& e) { return e.kind == WaylandInput::Motion && e.x == 640 && e.y == 400; }));
  in.button(MouseButton::Left, true);
  in.button(MouseButton::Left, false);
  EXPECT_TRUE(seen([](const WaylandInput& e) { return e.kind == WaylandInput::ButtonDown && e.code == 0x110; }));
  in.scroll(0, -2);
  EXPECT_TRUE(seen([](const WaylandInput& e) { return e.kind == WaylandInput::Axis && e.code == 0 && e.x > 0; }));
  ASSERT_TRUE(waitFor([&] { return window_->focused(); }));
  EXPECT_TRUE(in.key(0, true));
  EXPECT_TRUE(in.key(0, false));
  EXPECT_TRUE(seen([](const WaylandInput& e) { return e.kind == WaylandInput::KeyDown && e.code == 30; }));
  in.typeText(U"C");
  EXPECT_TRUE(seen([](const WaylandInput& e) { return e.kind == WaylandInput::KeyDown && e.code == 46 && (e.mods & 1); }));
}

}  // namespace
}  // namespace zv::app::platform

// The session screen's widgets on the offscreen platform over the recording core: the toolbar shows the model's
// state and sends its commands, collapsing swaps the toolbar for its handle, the overlays follow the session
// state, and the canvas turns keys and clicks into input for the host.
#include "app/client_view/ui/session_screen.hpp"

#include <QTest>
#include <gmock/gmock.h>

#include "app/fake_core/service_fixture.hpp"
#include "app/ui_kit/filled_button.hpp"

namespace zv::app::client_view::ui {
namespace {

using ::testing::ElementsAre;

class SessionScreenTest : public bridge::testing::ServiceFixture {
 protected:
  void SetUp() override {
    makeService();
    showSession();
    svc().clientSession.activeClientHostName.set(QStringLiteral("书房的电脑"));
    model = std::make_unique<SessionScreenModel>(svc(), *parts.audio,
                                                 SessionSettings{quality, captured, privacy, muted, collapsed});
    screen = std::make_unique<SessionScreen>(*model, slot, nullptr);
    screen->resize(1000, 700);
    screen->show();
    clearCalls();
  }
  void TearDown() override {
    screen.reset();
    model.reset();
    destroyService();
  }
  template <class T>
  T* child(const char* name) {
    return screen->findChild<T*>(QString::fromUtf8(name));
  }

  support::Property<std::uint8_t> quality{1};
  support::Property<bool> captured{false}, privacy{false}, muted{true}, collapsed{false};
  FrameSlot slot;
  std::unique_ptr<SessionScreenModel> model;
  std::unique_ptr<SessionScreen> screen;
};

TEST_F(SessionScreenTest, TheToolbarShowsTheSessionAndSendsItsCommands) {
  EXPECT_EQ(child<QLabel>("sessionHostName")->text(), QString::fromUtf8("书房的电脑"));
  auto* viewOnly = child<ui_kit::QXFilledButton>("sessionViewOnly");
  EXPECT_EQ(viewOnly->text(), QString::fromUtf8("仅观看"));
  QTest::mouseClick(viewOnly, Qt::LeftButton);
  EXPECT_TRUE(svc().preferences.isClientViewOnly().get());
  EXPECT_EQ(viewOnly->text(), QString::fromUtf8("仅观看 · 点击控制"));
  EXPECT_FALSE(child<QWidget>("sessionDisplays")->isVisible()) << "one display or none: no menu";
  QTest::mouseClick(child<ui_kit::QXFilledButton>("sessionSound"), Qt::LeftButton);
  EXPECT_FALSE(muted.get());

  QTest::mouseClick(child<ui_kit::QXFilledButton>("sessionCollapse"), Qt::LeftButton);
  EXPECT_FALSE(child<QWidget>("sessionHudToolbar")->isVisible());
  ASSERT_TRUE(child<QWidget>("collapsedHudHandle")->isVisible());
  QTest::mouseClick(child<QWidget>("collapsedHudHandle"), Qt::LeftButton);
  EXPECT_TRUE(child<QWidget>("sessionHudToolbar")->isVisible());

  QTest::mouseClick(child<ui_kit::QXFilledButton>("sessionExit"), Qt::LeftButton);
  EXPECT_EQ(calls("zv_node_disconnect_client").size(), 1u);
}

TEST_F(SessionScreenTest, TheOverlaysFollowTheSessionState) {
  auto* overlay = child<SessionOverlayView>("sessionStatusOverlay");
  EXPECT_FALSE(overlay->isVisible());
  svc().clientSession.isSessionBuffering.set(true);
  EXPECT_TRUE(child<QWidget>("reconnectingBanner")->isVisible());
  EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents)) << "clicks pass through the banner";
  svc().clientSession.sessionRecoveryFailed.set(true);
  EXPECT_TRUE(child<QWidget>("recoveryFailedCard")->isVisible());
  QTest::mouseClick(child<ui_kit::QXFilledButton>("recoveryLeave"), Qt::LeftButton);
  EXPECT_EQ(calls("zv_node_disconnect_client").size(), 1u);
}

TEST_F(SessionScreenTest, TheCanvasSendsClicksOnThePictureAndKeysByPosition) {
  auto& canvas = screen->canvas();
  // 16:9 picture in 1000x700: the band 218.75..481.25.
  QTest::mouseClick(&canvas, Qt::LeftButton, {}, QPoint(500, 350));
  EXPECT_THAT(calls("zv_client_send_mouse_button"), ElementsAre("0|1|1|32767|32767|1", "0|0|1|32767|32767|1"));
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, 38, 0, 0, QStringLiteral("q"));  // the A position
  QApplication::sendEvent(&canvas, &press);
  EXPECT_THAT(calls("zv_client_send_macos_keycode"), ElementsAre("0|1|0"));
  // Losing the focus lets go of the key at the host.
  canvas.clearFocus();
  QFocusEvent out(QEvent::FocusOut);
  QApplication::sendEvent(&canvas, &out);
  EXPECT_EQ(calls("zv_client_send_macos_keycode").back(), "0|0|0");
}

}  // namespace
}  // namespace zv::app::client_view::ui

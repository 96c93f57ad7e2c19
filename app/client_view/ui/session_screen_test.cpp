// The session screen's widgets on the offscreen platform over the recording core: the toolbar shows the model's
// state and sends its commands, collapsing slides the toolbar out and its handle in, the voice bar shows while it
// is open and types at the host, the overlays follow the session state, and the canvas turns keys and clicks into
// input for the host.
#include "app/client_view/ui/session_screen.hpp"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QTest>
#include <gmock/gmock.h>

#include "app/client_view/canvas_input.hpp"
#include "app/client_view/key_map.hpp"
#include "app/fake_core/service_fixture.hpp"
#include "app/platform/audio_recorder/fake_microphone.hpp"
#include "app/support/testing.hpp"
#include "app/ui_kit/filled_button.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/voice/voice_store_test_support.hpp"

namespace zv::app::client_view::ui {
namespace {

using ::testing::ElementsAre;
using support::testing::eventually;

class SessionScreenTest : public bridge::testing::ServiceFixture {
 protected:
  void SetUp() override {
    makeService();
    showSession();
    svc().clientSession.activeClientHostName.set(QStringLiteral("书房的电脑"));
    model = std::make_unique<SessionScreenModel>(svc(), *parts.audio,
                                                 SessionSettings{quality, captured, privacy, muted, collapsed,
                                                                 voiceBarOpen, &recorder});
    // The file sheet's stand-in: a dialog shown as the program shows its sheets.
    const auto openSheet = [this](QWidget* parent) {
      sheetsFor.push_back(model->fileTransferTarget.get()->device_id);
      sheet = new QDialog(parent);
      sheet->setAttribute(Qt::WA_DeleteOnClose);
      sheet->open();
      return sheet.data();
    };
    screen = std::make_unique<SessionScreen>(*model, slot, nullptr, openSheet);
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
  support::Property<bool> captured{false}, privacy{false}, muted{true}, collapsed{false}, voiceBarOpen{false};
  voice::testing::VoiceStore voiceStore;
  platform::FakeMicrophone microphone;
  voice::ZVVoiceRecorderController recorder{voiceStore.vault, microphone, {}, voiceStore.dir.path()};
  FrameSlot slot;
  std::unique_ptr<SessionScreenModel> model;
  std::unique_ptr<SessionScreen> screen;
  std::vector<QString> sheetsFor;
  QPointer<QDialog> sheet;
};

TEST_F(SessionScreenTest, TheToolbarShowsTheSessionAndSendsItsCommands) {
  EXPECT_EQ(child<QLabel>("sessionHostName")->text(), QString::fromUtf8("书房的电脑"));
  EXPECT_EQ(child<QWidget>("collapsedHudHandle")->accessibleName(), QString::fromUtf8("书房的电脑"));
  auto* viewOnly = child<ui_kit::QXFilledButton>("sessionViewOnly");
  EXPECT_EQ(viewOnly->text(), QString::fromUtf8("仅观看"));
  QTest::mouseClick(viewOnly, Qt::LeftButton);
  EXPECT_TRUE(svc().preferences.isClientViewOnly().get());
  EXPECT_EQ(viewOnly->text(), QString::fromUtf8("仅观看 · 点击控制"));
  EXPECT_FALSE(child<QWidget>("sessionDisplays")->isVisible()) << "one display or none: no menu";
  QTest::mouseClick(child<ui_kit::QXFilledButton>("sessionSound"), Qt::LeftButton);
  EXPECT_FALSE(muted.get());

  QTest::mouseClick(child<ui_kit::QXFilledButton>("sessionExit"), Qt::LeftButton);
  EXPECT_EQ(calls("zv_node_disconnect_client").size(), 1u);
}

TEST_F(SessionScreenTest, EverySymbolTheToolbarShowsIsDrawn) {
  QTest::mouseClick(child<ui_kit::QXFilledButton>("sessionSound"), Qt::LeftButton);  // both sound symbols
  QTest::mouseClick(child<ui_kit::QXFilledButton>("sessionViewOnly"), Qt::LeftButton);  // both view-only ones
  QTest::mouseClick(child<ui_kit::QXFilledButton>("sessionViewOnly"), Qt::LeftButton);
  for (auto* button : screen->findChildren<ui_kit::QXFilledButton*>()) {
    if (button->symbol().isEmpty()) continue;
    EXPECT_TRUE(ui_kit::hasSymbol(button->symbol())) << button->symbol().toStdString();
  }
  for (const char* name : {"hand.tap.fill", "display.2", "speaker.wave.2.fill", "speaker.slash.fill",
                           "slider.horizontal.3", "gamecontroller", "wifi.exclamationmark", "waveform.and.mic"}) {
    EXPECT_TRUE(ui_kit::hasSymbol(QString::fromLatin1(name))) << name;
  }
}

TEST_F(SessionScreenTest, CollapsingSlidesTheToolbarOutAndTheHandleInOverAnEasedFifthOfASecond) {
  auto* toolbar = child<QWidget>("sessionHudToolbar");
  auto* handle = child<QWidget>("collapsedHudHandle");
  auto& fold = screen->hudFold().animation();
  EXPECT_EQ(fold.duration(), 180);
  EXPECT_EQ(fold.easingCurve().type(), QEasingCurve::InOutQuad);
  ASSERT_TRUE(toolbar->isVisible());
  EXPECT_FALSE(handle->isVisible());

  QTest::mouseClick(child<ui_kit::QXFilledButton>("sessionCollapse"), Qt::LeftButton);
  EXPECT_TRUE(collapsed.get());
  ASSERT_EQ(fold.state(), QAbstractAnimation::Running);
  // Halfway both show, each half out of the picture; the ends of the slide are at rest.
  fold.pause();
  fold.setCurrentTime(90);
  EXPECT_TRUE(toolbar->isVisible());
  EXPECT_TRUE(handle->isVisible());
  EXPECT_EQ(toolbar->y(), 8 - (8 + toolbar->height()) / 2);
  EXPECT_EQ(handle->y(), 8 - (8 + handle->height()) / 2);
  fold.resume();
  ASSERT_TRUE(eventually([&] { return fold.state() == QAbstractAnimation::Stopped; }));
  EXPECT_FALSE(toolbar->isVisible());
  EXPECT_TRUE(handle->isVisible());
  EXPECT_EQ(handle->y(), 8);
  EXPECT_EQ(handle->x() + handle->width(), screen->width() - 16);

  QTest::mouseClick(handle, Qt::LeftButton);
  EXPECT_FALSE(collapsed.get());
  ASSERT_TRUE(eventually([&] { return fold.state() == QAbstractAnimation::Stopped; }));
  EXPECT_TRUE(toolbar->isVisible());
  EXPECT_FALSE(handle->isVisible());
  EXPECT_EQ(toolbar->y(), 8);
  EXPECT_EQ(toolbar->x(), (screen->width() - toolbar->width()) / 2);
}

TEST_F(SessionScreenTest, TheVoiceBarShowsWhileOpenAndTypesItsDraftAtTheHost) {
  auto* bar = child<QWidget>("sessionVoiceBar");
  ASSERT_NE(bar, nullptr);
  EXPECT_FALSE(bar->isVisible());
  model->setVoiceBarOpen(true);
  ASSERT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->geometry().bottom(), screen->height() - 16 - 1) << "over the bottom edge of the picture";
  const int closedHeight = bar->height();
  recorder.startRecording();  // no key: editing, with the missing-key text in the bar
  ASSERT_TRUE(eventually([&] { return bar->height() > closedHeight; })) << "the error line gets its room";
  EXPECT_EQ(bar->geometry().bottom(), screen->height() - 16 - 1);
  auto* draft = bar->findChild<QLineEdit*>();
  ASSERT_NE(draft, nullptr);
  QTest::keyClicks(draft, QStringLiteral("hello"));
  QTest::mouseClick(bar->findChild<ui_kit::QXFilledButton*>(QStringLiteral("voiceInsertReturnButton")), Qt::LeftButton);
  EXPECT_EQ(calls("zv_client_send_text").size(), 1u);
  EXPECT_THAT(calls("zv_client_send_macos_keycode"), ElementsAre("36|1|0", "36|0|0"));

  QTest::mouseClick(child<ui_kit::QXFilledButton>("sessionExit"), Qt::LeftButton);
  EXPECT_FALSE(bar->isVisible());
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

TEST_F(SessionScreenTest, TheToolbarCombinationHandsTheKeyboardToTheToolbarAndEscGivesItBack) {
  collapsed.set(true);
  screen->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
  ASSERT_TRUE(eventually([&] { return !child<QWidget>("sessionHudToolbar")->isVisible(); }));
  auto& canvas = screen->canvas();
  ASSERT_EQ(QApplication::focusWidget(), &canvas);
  QTest::keyClick(&canvas, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), &canvas) << "Tab alone is the host's";

  QKeyEvent chord(QEvent::KeyPress, Qt::Key_T, Qt::AltModifier | Qt::MetaModifier, 28, 0, 0, QStringLiteral("t"));
  QApplication::sendEvent(&canvas, &chord);
  EXPECT_FALSE(collapsed.get()) << "a collapsed toolbar opens";
  EXPECT_TRUE(child<QWidget>("sessionHudToolbar")->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), child<QWidget>("sessionViewOnly"));
  for (const std::string& call : calls("zv_client_send_macos_keycode")) {
    EXPECT_NE(call.substr(0, 3), "17|") << "the host never gets the T";
  }

  QStringList shown;
  for (const char* name : {"sessionViewOnly", "sessionDisplays", "sessionSound", "sessionVoice", "sessionMore",
                           "sessionCollapse", "sessionExit"}) {
    if (child<QWidget>(name)->isVisible()) shown << QString::fromLatin1(name);
  }
  QStringList visited;
  for (qsizetype i = 0; i < shown.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited << QApplication::focusWidget()->objectName();
  }
  shown.move(0, shown.size() - 1);
  EXPECT_EQ(visited, shown) << "round the toolbar's buttons";
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), child<QWidget>("sessionExit"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_EQ(QApplication::focusWidget(), &canvas);

  // Leaving without a mouse: the combination, Tab to the leave button, Return.
  QApplication::sendEvent(&canvas, &chord);
  shown.move(shown.size() - 1, 0);
  for (const QString& name : shown) {
    ASSERT_EQ(QApplication::focusWidget()->objectName(), name);
    if (name != QStringLiteral("sessionExit")) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  EXPECT_TRUE(calls("zv_node_disconnect_client").empty());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(calls("zv_node_disconnect_client").size(), 1u) << "the session is left without a mouse";
}

// Picks the item with text in the menu the toolbar is about to open, as a person would with the keyboard.
void chooseInNextMenu(const QString& text) {
  QTimer::singleShot(0, [text] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    for (QAction* action : menu->actions()) {
      if (action->text() == text) menu->setActiveAction(action);
    }
    ASSERT_EQ(menu->activeAction()->text(), text);
    QTest::keyClick(menu, Qt::Key_Return);
  });
}

TEST_F(SessionScreenTest, FileTransferOpensTheHostsSheetOverTheScreenAndClosingItGivesThePictureTheKeyboard) {
  svc().directory.devices.set({device(bridge::testing::kOther), device(bridge::testing::kHost)});
  screen->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
  auto& canvas = screen->canvas();
  ASSERT_EQ(QApplication::focusWidget(), &canvas);

  // First with the mouse, then with the keyboard alone, which leaves the toolbar's "更多" with the keyboard.
  for (int round = 1; round <= 2; ++round) {
    chooseInNextMenu(QString::fromUtf8("传输文件"));
    if (round == 1) {
      QTest::mouseClick(child<ui_kit::QXFilledButton>("sessionMore"), Qt::LeftButton);
    } else {
      QKeyEvent chord(QEvent::KeyPress, Qt::Key_T, Qt::AltModifier | Qt::MetaModifier, 28, 0, 0, QStringLiteral("t"));
      QApplication::sendEvent(&canvas, &chord);
      for (int i = 0; i < 8 && QApplication::focusWidget()->objectName() != "sessionMore"; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      }
      ASSERT_EQ(QApplication::focusWidget()->objectName(), "sessionMore");
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    }
    ASSERT_EQ(sheetsFor.size(), static_cast<std::size_t>(round)) << "choosing it again opens it again";
    EXPECT_EQ(sheetsFor.back(), bridge::testing::kHost) << "the session's host, not another device";
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->parentWidget()->window(), screen->window()) << "over the session screen";
    EXPECT_TRUE(model->fileTransferTarget.get().has_value()) << "set while its sheet is open";

    QTest::keyClick(sheet.data(), Qt::Key_Escape);
    EXPECT_TRUE(eventually([&] { return !sheet; }));
    EXPECT_FALSE(model->fileTransferTarget.get().has_value());
    // The window's keyboard goes to the picture, there as soon as the desktop makes the window active again.
    EXPECT_EQ(screen->focusWidget(), &canvas);
    screen->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
    EXPECT_EQ(QApplication::focusWidget(), &canvas) << "the picture has the keyboard";
  }
}

TEST(ToolbarCombination, AltAndSuperWithTheTKeyByPosition) {
  constexpr std::uint32_t t = 20 + kXKeycodeOffset, f = 33 + kXKeycodeOffset;
  EXPECT_TRUE(isToolbarCombination(t, true, true));
  EXPECT_FALSE(isToolbarCombination(t, true, false));
  EXPECT_FALSE(isToolbarCombination(t, false, true));
  EXPECT_FALSE(isToolbarCombination(f, true, true)) << "that one is the pointer lock's";
}

}  // namespace
}  // namespace zv::app::client_view::ui


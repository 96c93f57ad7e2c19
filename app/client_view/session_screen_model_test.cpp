// The session screen's model on the recording core: the overlay and lock rules, the toolbar's texts, view-only
// with its releases, sound, quality, privacy, the voice bar, the hang-up, and the settings sent again after a
// reconnect.
#include "app/client_view/session_screen_model.hpp"

#include <gmock/gmock.h>

#include "app/client_view/session_texts.hpp"
#include "app/fake_core/service_fixture.hpp"
#include "app/platform/audio_recorder/fake_microphone.hpp"
#include "app/voice/voice_store_test_support.hpp"

namespace zv::app::client_view {
namespace {

using ::testing::ElementsAre;

TEST(SessionRules, OverlayAndPointerLock) {
  struct Overlay {
    bool buffering, failed, hasId;
    SessionOverlay shown;
  } overlays[] = {{false, false, true, SessionOverlay::none},
                  {true, false, true, SessionOverlay::banner},
                  {false, false, false, SessionOverlay::bannerWaitingForNetwork},
                  {true, true, false, SessionOverlay::recoveryCard}};
  for (const auto& c : overlays) EXPECT_EQ(sessionOverlay(c.buffering, c.failed, c.hasId), c.shown);
  struct Lock {
    bool viewOnly, user, host, engaged;
  } locks[] = {{false, false, false, false}, {false, true, false, true}, {false, false, true, true},
               {true, true, true, false}};
  for (const auto& c : locks) EXPECT_EQ(pointerLockEngaged(c.viewOnly, c.user, c.host), c.engaged);
}

TEST(SessionTexts, ToolbarAndDisplayMenu) {
  using peer_rpc::RemoteDisplayItem;
  EXPECT_EQ(texts::latency(0), std::nullopt);
  EXPECT_EQ(texts::latency(23.6), QStringLiteral("24 ms"));
  const auto display = [](std::uint32_t id, std::int64_t index) {
    RemoteDisplayItem d;
    d.display_id = id;
    d.index = index;
    return d;
  };
  std::vector<RemoteDisplayItem> displays{display(5, 1), display(9, 2), display(11, 3)};
  EXPECT_EQ(texts::displaysButton(displays, 9), QString::fromUtf8("屏幕 2/3"));
  EXPECT_EQ(texts::displaysButton(displays, 0), QString::fromUtf8("屏幕 1/3")) << "nothing current";
  EXPECT_EQ(texts::currentDisplay(displays, 0), std::nullopt);
  EXPECT_EQ(texts::displaysButton({displays[0]}, 5), std::nullopt);
  RemoteDisplayItem blank = display(1, 2);
  blank.name = QStringLiteral(" \n");
  blank.width = 2560;
  blank.height = 1440;
  blank.is_main = true;
  EXPECT_EQ(texts::displayMenuItem(blank), QString::fromUtf8("显示器 2（主屏） · 2560×1440"));
  EXPECT_EQ(texts::bannerTitle({}), QString::fromUtf8("网络波动，正在重新连接…"));
  EXPECT_EQ(texts::recoveryDetail(QStringLiteral("x")), QStringLiteral("x"));
}

class SessionScreenModelTest : public bridge::testing::ServiceFixture {
 protected:
  void SetUp() override {
    makeService();
    showSession();
    model = std::make_unique<SessionScreenModel>(
        svc(), *parts.audio,
        SessionSettings{quality, fpsMouseCaptured, privacy, muted, collapsed, voiceBarOpen, &recorder});
    clearCalls();
  }
  void TearDown() override {
    model.reset();
    destroyService();
  }

  support::Property<std::uint8_t> quality{1};
  support::Property<bool> fpsMouseCaptured{false};
  support::Property<bool> privacy{false};
  support::Property<bool> muted{true};
  support::Property<bool> collapsed{false};
  support::Property<bool> voiceBarOpen{false};
  voice::testing::VoiceStore voiceStore;
  platform::FakeMicrophone microphone;
  voice::ZVVoiceRecorderController recorder{voiceStore.vault, microphone, {}, voiceStore.dir.path()};
  std::unique_ptr<SessionScreenModel> model;
};

TEST_F(SessionScreenModelTest, ViewOnlyLetsGoOfHeldKeysBeforeTheGateClosesAndDropsTheLock) {
  model->input().key(50, true, false, {});             // left shift
  model->input().key(38, true, false, QStringLiteral("A"));  // a
  fpsMouseCaptured.set(true);
  EXPECT_TRUE(model->pointerLocked().get());
  clearCalls();
  model->toggleViewOnly();
  EXPECT_THAT(calls("zv_client_send_macos_keycode"), ElementsAre("0|0|2", "56|0|0"));
  EXPECT_TRUE(svc().preferences.isClientViewOnly().get());
  EXPECT_FALSE(fpsMouseCaptured.get());
  EXPECT_FALSE(model->pointerLocked().get());

  svc().clientSession.remoteCursorLocked.set(true);
  EXPECT_FALSE(model->pointerLocked().get()) << "never in view-only mode";
  model->toggleViewOnly();
  EXPECT_TRUE(model->pointerLocked().get()) << "the host's lock holds again";
}

TEST_F(SessionScreenModelTest, TheLockCombinationLeavesCanvasAndScreenAgreeing) {
  const auto combination = [&] {
    model->input().key(64, true, false, {});                   // left option
    model->input().key(133, true, false, {});                  // left command
    model->input().key(41, true, false, QStringLiteral("f"));  // f
    model->input().key(41, false, false, QStringLiteral("f"));
    model->input().key(133, false, false, {});
    model->input().key(64, false, false, {});
  };
  combination();
  EXPECT_TRUE(fpsMouseCaptured.get());
  EXPECT_TRUE(model->pointerLocked().get());
  EXPECT_TRUE(model->input().isLocked());
  combination();
  EXPECT_FALSE(model->pointerLocked().get());
  EXPECT_FALSE(model->input().isLocked());

  // While the host holds the pointer the combination cannot free it: the canvas stays locked with the screen.
  svc().clientSession.remoteCursorLocked.set(true);
  combination();
  EXPECT_FALSE(fpsMouseCaptured.get());
  EXPECT_TRUE(model->pointerLocked().get());
  EXPECT_TRUE(model->input().isLocked());
}

TEST_F(SessionScreenModelTest, TheHangUpReleasesWhatIsHeldThenDisconnects) {
  model->input().button(MouseButton::left, true, NormPoint{0.5, 0.5}, 1);
  clearCalls();
  model->endRemoteSession();
  const auto all = fakecore::calls(node());
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[0], "zv_client_send_mouse_button|0|0|0|0|0|1");
  EXPECT_NE(std::find(all.begin(), all.end(), "zv_node_disconnect_client"), all.end());
}

TEST_F(SessionScreenModelTest, TheVoiceBarTypesAtTheHostAndClosesWithItsRecordingOnHangUpOrSessionEnd) {
  model->setVoiceBarOpen(true);
  EXPECT_TRUE(voiceBarOpen.get());
  model->commitVoiceText(QString::fromUtf8("你好"), true);
  EXPECT_EQ(calls("zv_client_send_text").size(), 1u);
  EXPECT_THAT(calls("zv_client_send_macos_keycode"), ElementsAre("36|1|0", "36|0|0"));

  for (const bool hangUp : {true, false}) {
    if (!hangUp) showSession();
    model->setVoiceBarOpen(true);
    recorder.draftText.set(QStringLiteral("draft"));
    recorder.startRecording();  // no key stored: the missing-key text, waiting in editing
    ASSERT_EQ(recorder.phase.get(), voice::ZVVoiceRecorderController::Phase::editing);
    if (hangUp) {
      model->endRemoteSession();
    } else {
      svc().disconnectClient();
    }
    EXPECT_FALSE(voiceBarOpen.get()) << hangUp;
    EXPECT_EQ(recorder.phase.get(), voice::ZVVoiceRecorderController::Phase::idle) << hangUp;
    EXPECT_TRUE(recorder.draftText.get().isEmpty()) << hangUp;
    EXPECT_FALSE(recorder.errorMessage.get().has_value()) << hangUp;
  }
}

TEST_F(SessionScreenModelTest, TheViewportStartsWholeWithEachSessionAndAfterIt) {
  model->viewport.set(Viewport{.zoom = 2, .panX = 0.5f, .panY = 0, .singleAppMode = true});
  svc().disconnectClient();
  EXPECT_EQ(model->viewport.get(), Viewport{});
  model->viewport.set(Viewport{.zoom = 3});
  showSession(QStringLiteral("s2"));
  EXPECT_EQ(model->viewport.get(), Viewport{});
}

TEST_F(SessionScreenModelTest, QualityPresetsSendTheirRates) {
  for (auto [preset, sent] : {std::pair{0, "0|60|28000"}, {2, "2|60|5000"}, {1, "1|60|14000"}}) {
    clearCalls();
    quality.set(static_cast<std::uint8_t>(preset));
    EXPECT_THAT(calls("zv_client_set_stream_config"), ElementsAre(sent));
  }
}

TEST_F(SessionScreenModelTest, SoundPrivacyAndTheSettingsSentAgainAfterAReconnect) {
  model->sessionAreaDidAppear();
  EXPECT_TRUE(muted.get()) << "taken from the player";
  model->toggleSessionMute();
  EXPECT_FALSE(muted.get());
  EXPECT_FALSE(parts.audio->isMuted());
  model->toggleRemotePrivacy();
  EXPECT_THAT(calls("zv_client_set_privacy_screen"), ElementsAre("1"));

  clearCalls();
  emit svc().sessionSeamlesslyReconnected();
  EXPECT_THAT(calls("zv_client_set_stream_config"), ElementsAre("1|60|14000"));
  EXPECT_THAT(calls("zv_client_set_privacy_screen"), ElementsAre("1"));

  model->activeRemoteDisplayId.set(7);
  model->sessionAreaDidDisappear();
  EXPECT_EQ(model->activeRemoteDisplayId.get(), 0u);
  clearCalls();
  emit svc().sessionSeamlesslyReconnected();
  EXPECT_TRUE(calls("zv_client_set_stream_config").empty()) << "a hidden session screen sends nothing";
}

}  // namespace
}  // namespace zv::app::client_view

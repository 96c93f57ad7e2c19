#pragma once
// The session screen's model: the picture's viewport, the pointer lock, the canvas's input, the host's displays,
// and the session actions of the toolbar and the overlays (view-only, sound, quality, privacy shield, displays,
// picture refresh, reconnect, hang-up). The per-session settings are the main window's and come in by reference;
// while the screen is shown the service's reconnect hook sends them again after a seamless reconnect. Main thread.
#include <cstdint>
#include <optional>
#include <vector>

#include <QObject>

#include "app/bridge/client_media.hpp"
#include "app/bridge/core_service.hpp"
#include "app/client_view/canvas_input.hpp"
#include "app/client_view/picture_fit.hpp"
#include "app/client_view/remote_input.hpp"
#include "app/support/property.hpp"
#include "app/support/task.hpp"
#include "app/voice/voice_recorder_controller.hpp"

namespace zv::app::client_view {

// The main window's settings of the current session.
struct SessionSettings {
  support::Property<std::uint8_t>& qualityPreset;
  support::Property<bool>& fpsMouseCaptured;
  support::Property<bool>& remotePrivacyEnabled;
  support::Property<bool>& isSessionMuted;
  support::Property<bool>& isHudCollapsed;
  support::Property<bool>& isMacVoiceBarOpen;
  // The window's one dictation recorder for the voice bar; none: the screen offers no voice bar.
  voice::ZVVoiceRecorderController* macVoiceRecorder = nullptr;
};

enum class SessionOverlay { none, banner, bannerWaitingForNetwork, recoveryCard };
// The overlay over the picture for the service's session state.
SessionOverlay sessionOverlay(bool buffering, bool recoveryFailed, bool hasSessionId);
// Whether the pointer lock is engaged: never in view-only mode; else while the user asked for it or the host
// reports that its frontmost application holds the pointer.
bool pointerLockEngaged(bool viewOnly, bool userCaptured, bool hostLocked);

class SessionScreenModel : public QObject {
 public:
  SessionScreenModel(bridge::ZVCoreService& core, bridge::AudioPlayer& player, SessionSettings settings,
                     RemoteInput* input = nullptr);

  bridge::ZVCoreService& core() { return core_; }
  SessionSettings& settings() { return settings_; }
  CanvasInput& input() { return canvas_; }

  support::Property<std::vector<peer_rpc::RemoteDisplayItem>> remoteDisplays;
  support::Property<std::uint32_t> activeRemoteDisplayId{0};
  support::Property<bool> isRemoteDisplayPinned{false};
  // Zoom 1 and no pan, reset when a session starts and when it ends.
  support::Property<Viewport> viewport;
  const support::Property<bool>& pointerLocked() const { return pointerLocked_; }
  // The device record of the viewed host, set by "传输文件": the session screen opens its file sheet, and clears
  // this when the sheet closes.
  support::Property<std::optional<bridge::RemoteDeviceModel>> fileTransferTarget;

  void setHudCollapsed(bool collapsed) { settings_.isHudCollapsed.set(collapsed); }
  void toggleViewOnly();
  void toggleSessionMute();
  void applyQualityPreset(std::uint8_t preset);
  void toggleRemotePrivacy();
  void toggleGameMouseLock() { settings_.fpsMouseCaptured.set(!settings_.fpsMouseCaptured.get()); }
  // The viewed host's record for "传输文件", when the device list has it.
  std::optional<bridge::RemoteDeviceModel> viewedHostDevice() const;
  void openFileTransfer() { fileTransferTarget.set(viewedHostDevice()); }
  // none: the host follows the active window.
  void chooseRemoteDisplay(std::optional<std::uint32_t> displayId);
  void refreshRemoteDisplaysForActiveHost();
  void requestRemoteKeyframe() { core_.requestKeyframe(); }
  void manualReconnect() { core_.retrySeamlessSessionReconnect(QStringLiteral("manual_reconnect")); }
  // The voice bar: closing it abandons the recording, and what it commits is typed at the host.
  void setVoiceBarOpen(bool open);
  void commitVoiceText(const QString& text, bool pressReturn) { canvas_.typeText(text, pressReturn); }
  // Hang-up: the keys and buttons still held at the host are let go first, and the voice bar closes.
  void endRemoteSession();
  // The canvas lost the keyboard focus.
  void canvasLostFocus() { canvas_.releaseAll(); }

  void sessionAreaDidAppear();
  void sessionAreaDidDisappear();
  void reapplySessionSettings();

 private:
  void updateLock();
  void storeDisplays(const peer_rpc::RemoteDisplayListResponse& reply);
  static QCoro::Task<> runSelect(support::TaskGuard<SessionScreenModel> self, QString hostId,
                                 std::optional<std::uint32_t> displayId);
  static QCoro::Task<> runRefresh(support::TaskGuard<SessionScreenModel> self, QString hostId);

  bridge::ZVCoreService& core_;
  bridge::AudioPlayer& player_;
  SessionSettings settings_;
  std::unique_ptr<RemoteInput> ownInput_;
  CanvasInput canvas_;
  support::Property<bool> pointerLocked_{false};
  // The service's word of a seamless reconnect, while the session area is shown.
  QMetaObject::Connection reconnected_;
  support::TaskSet tasks_;
};

}  // namespace zv::app::client_view

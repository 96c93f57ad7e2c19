#include "app/client_view/session_screen_model.hpp"

namespace zv::app::client_view {

SessionOverlay sessionOverlay(bool buffering, bool recoveryFailed, bool hasSessionId) {
  if (recoveryFailed) return SessionOverlay::recoveryCard;
  if (!hasSessionId) return SessionOverlay::bannerWaitingForNetwork;
  return buffering ? SessionOverlay::banner : SessionOverlay::none;
}

bool pointerLockEngaged(bool viewOnly, bool userCaptured, bool hostLocked) {
  return !viewOnly && (userCaptured || hostLocked);
}

SessionScreenModel::SessionScreenModel(bridge::ZVCoreService& core, bridge::AudioPlayer& player,
                                       SessionSettings settings, RemoteInput* input)
    : core_(core),
      player_(player),
      settings_(settings),
      ownInput_(input ? nullptr : std::make_unique<ServiceRemoteInput>(core)),
      canvas_(input ? *input : *ownInput_) {
  canvas_.setViewOnly(core_.preferences.isClientViewOnly().get());
  // The combination flips the canvas's own lock; the user's wish is stored, and the lock then follows the rule
  // again (the host's hold may keep it), so that canvas and screen never disagree.
  canvas_.onLockToggled = [this](bool locked) {
    settings_.fpsMouseCaptured.set(locked);
    updateLock();
  };

  const auto lockAgain = [this](const bool&) { updateLock(); };
  core_.preferences.isClientViewOnly().observe(this, [this](const bool& viewOnly) {
    canvas_.setViewOnly(viewOnly);
    updateLock();
  });
  settings_.fpsMouseCaptured.observe(this, lockAgain);
  core_.clientSession.remoteCursorLocked.observe(this, lockAgain);
  settings_.qualityPreset.observe(this, [this](const std::uint8_t& preset) { applyQualityPreset(preset); });
  // A new session and the end of one both start from the whole picture, unzoomed.
  // The voice bar closes with the session however it ends, so that no recording goes on unseen.
  core_.clientSession.isRemoteDesktopPresented.observe(this, [this](const bool& shown) {
    if (!shown) {
      canvas_.releaseAll();
      setVoiceBarOpen(false);
    }
    viewport.set(Viewport{});
  });
}

void SessionScreenModel::updateLock() {
  const bool locked = pointerLockEngaged(core_.preferences.isClientViewOnly().get(), settings_.fpsMouseCaptured.get(),
                                         core_.clientSession.remoteCursorLocked.get());
  canvas_.setLocked(locked);
  pointerLocked_.set(locked);
}

void SessionScreenModel::toggleViewOnly() {
  const bool viewOnly = !core_.preferences.isClientViewOnly().get();
  // The releases go out before the service's own gate closes.
  canvas_.setViewOnly(viewOnly);
  core_.setClientViewOnly(viewOnly);
  if (viewOnly) settings_.fpsMouseCaptured.set(false);
}

void SessionScreenModel::toggleSessionMute() {
  const bool muted = !settings_.isSessionMuted.get();
  settings_.isSessionMuted.set(muted);
  player_.setMuted(muted);
  core_.setRemoteAudioEnabled(!muted);
}

void SessionScreenModel::applyQualityPreset(std::uint8_t preset) { core_.setLiveStreamQuality(preset); }

void SessionScreenModel::toggleRemotePrivacy() {
  const bool enabled = !settings_.remotePrivacyEnabled.get();
  settings_.remotePrivacyEnabled.set(enabled);
  core_.setRemotePrivacyScreen(enabled);
}

std::optional<bridge::RemoteDeviceModel> SessionScreenModel::viewedHostDevice() const {
  const QString host = core_.clientSession.activeClientHostId.get();
  if (host.isEmpty()) return std::nullopt;
  for (const auto& d : core_.directory.devices.get()) {
    if (d.device_id == host) return d;
  }
  return std::nullopt;
}

void SessionScreenModel::chooseRemoteDisplay(std::optional<std::uint32_t> displayId) {
  const QString host = core_.clientSession.activeClientHostId.get();
  if (host.isEmpty()) return;
  tasks_.spawn(this, &SessionScreenModel::runSelect, host, displayId);
}

void SessionScreenModel::refreshRemoteDisplaysForActiveHost() {
  const QString host = core_.clientSession.activeClientHostId.get();
  if (host.isEmpty()) return;
  tasks_.spawn(this, &SessionScreenModel::runRefresh, host);
}

QCoro::Task<> SessionScreenModel::runSelect(support::TaskGuard<SessionScreenModel> self, QString hostId,
                                            std::optional<std::uint32_t> displayId) {
  auto reply = co_await self->core_.selectRemoteDisplay(hostId, displayId);
  if (self && reply) self->storeDisplays(*reply);
}

QCoro::Task<> SessionScreenModel::runRefresh(support::TaskGuard<SessionScreenModel> self, QString hostId) {
  auto reply = co_await self->core_.listRemoteDisplays(hostId);
  if (self && reply) self->storeDisplays(*reply);
}

void SessionScreenModel::storeDisplays(const peer_rpc::RemoteDisplayListResponse& reply) {
  remoteDisplays.set(reply.displays);
  activeRemoteDisplayId.set(reply.active_display_id);
  isRemoteDisplayPinned.set(reply.is_pinned);
}

void SessionScreenModel::setVoiceBarOpen(bool open) {
  if (!open && settings_.macVoiceRecorder) settings_.macVoiceRecorder->reset();
  settings_.isMacVoiceBarOpen.set(open && settings_.macVoiceRecorder);
}

void SessionScreenModel::endRemoteSession() {
  canvas_.releaseAll();
  settings_.fpsMouseCaptured.set(false);
  setVoiceBarOpen(false);
  core_.disconnectClient();
}

void SessionScreenModel::sessionAreaDidAppear() {
  settings_.isSessionMuted.set(player_.isMuted());
  refreshRemoteDisplaysForActiveHost();
  QObject::disconnect(reconnected_);
  reconnected_ = connect(&core_, &bridge::ZVCoreService::sessionSeamlesslyReconnected, this,
                         &SessionScreenModel::reapplySessionSettings);
}

void SessionScreenModel::sessionAreaDidDisappear() {
  QObject::disconnect(reconnected_);
  remoteDisplays.set({});
  activeRemoteDisplayId.set(0);
  isRemoteDisplayPinned.set(false);
}

void SessionScreenModel::reapplySessionSettings() {
  const bool muted = settings_.isSessionMuted.get();
  core_.setAudioMuted(muted, !muted);
  core_.setLiveStreamQuality(settings_.qualityPreset.get());
  if (settings_.remotePrivacyEnabled.get()) core_.setRemotePrivacyScreen(true);
  if (isRemoteDisplayPinned.get() && activeRemoteDisplayId.get() != 0) {
    chooseRemoteDisplay(activeRemoteDisplayId.get());
  } else {
    refreshRemoteDisplaysForActiveHost();
  }
}

}  // namespace zv::app::client_view

// The service's start in its order (settings restored, token migrated, identifiers chosen, the node created and
// configured), the decoder's and the picture sink's hooks, the identity and environment hand-overs, and the teardown.
#include <QCoreApplication>
#include <QVariantMap>

#include "app/bridge/app_version.hpp"
#include "app/bridge/c_text.hpp"
#include "app/bridge/core_service.hpp"
#include "app/bridge/service_texts.hpp"
#include "core/node/include/zvcore.h"

namespace zv::app::bridge {
namespace {

QString newDeviceUUID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(); }

}  // namespace

// What the decoder's and the picture sink's hooks reach the service through: they run on the decoder's threads,
// and the service may be going away meanwhile.
struct ZVCoreService::MediaLink {
  std::mutex mutex;
  ZVCoreService* service = nullptr;
};

ZVCoreService::ZVCoreService(ZVCoreServiceEnvironment environment, bool defaultRoleIsDesktop, QObject* parent)
    : QObject(parent),
      // The environment is moved into env_ only after these, which are declared first.
      directory(*environment.settings),
      preferences(*environment.settings, environment.defaultServerURL, environment.retiredServerURLs,
                  defaultRoleIsDesktop),
      env_(std::move(environment)),
      credentials_(*env_.keychain) {
  restoreSettings(defaultRoleIsDesktop);
  startEngine();
  // The secrets follow once the keychain may be asked, which is after the window is up.
  tasks_.spawn(this, &ZVCoreService::restoreStoredSecrets);

  mediaLink_ = std::make_shared<MediaLink>();
  mediaLink_->service = this;
  // Pictures reach the service only while one is awaited: one post then, none for the pictures that follow.
  for (const auto* awaiting : {&clientSession.isSessionBuffering, &clientSession.sessionRecoveryFailed}) {
    awaiting->observe(this, [this](bool) { watchForPicture(); });
  }
  clientSession.activeClientSessionId.observe(this, [this](const std::optional<QString>&) { watchForPicture(); });
  env_.decoder->setOnNeedsKeyframe([link = mediaLink_] {
    std::lock_guard lock(link->mutex);
    if (link->service) link->service->handleDecoderKeyframeRequest();
  });
  // Path updates arrive on the monitor's thread and go through the inbox; the destructor stops it first.
  if (env_.pathMonitor) env_.pathMonitor->start([this](const platform::NetworkPath& path) { handleNetworkPathUpdate(path); });
  // Activations report the day's activity. Only a GUI application has them; the connection ends with the service.
  if (QCoreApplication* app = QCoreApplication::instance();
      app && app->metaObject()->indexOfSignal("applicationStateChanged(Qt::ApplicationState)") >= 0) {
    connect(app, SIGNAL(applicationStateChanged(Qt::ApplicationState)), this,
            SLOT(applicationStateDidChange(Qt::ApplicationState)));
  }
  inbox.appendLog(ZVDebugLogEntry::Level::info, texts::logEngineStarted());
}

ZVCoreService::~ZVCoreService() {
  *alive_ = false;
  if (env_.pathMonitor) env_.pathMonitor->stop();
  {
    std::lock_guard lock(mediaLink_->mutex);
    mediaLink_->service = nullptr;
  }
  env_.pictures->callOnNextPicture(nullptr);
  env_.decoder->setOnNeedsKeyframe(nullptr);
  // Waits for the core's threads: no slot runs after this, so the inbox and everything else can go.
  if (ZvNodeHandle h = handle_.exchange(nullptr)) zv_node_destroy(h);
  tasks_.cancelAll();
  // The account services start the presence loop, but the handle is ours: its sleep must not outlive us.
  support::cancelAndClear(signaling.presenceLoopTask);
  // Waiting calls end as disconnected.
  pendingRpcContinuations_.clear();
}

void ZVCoreService::restoreSettings(bool defaultRoleIsDesktop) {
  QSettings& s = *env_.settings;
  const QString installKey = defaultRoleIsDesktop ? "zv.macos.deviceUUID" : "zv.ios.deviceUUID";
  hardwareDeviceUUID_ = s.value(installKey).toString().toLower();
  if (hardwareDeviceUUID_.isEmpty()) {
    hardwareDeviceUUID_ = newDeviceUUID();
    s.setValue(installKey, hardwareDeviceUUID_);
  }
  activeDeviceUUIDKey_ = defaultRoleIsDesktop ? "zv.macos.activeDeviceUUID" : "zv.ios.activeDeviceUUID";
  // Until the token is known (restoreStoredSecrets), this installation's own identifier.
  localDeviceUUID_ = hardwareDeviceUUID_;
}

QCoro::Task<> ZVCoreService::restoreStoredSecrets(support::TaskGuard<ZVCoreService> self) {
  const QString active = self->env_.settings->value(self->activeDeviceUUIDKey_).toString().trimmed().toLower();
  QStringList ids{self->hardwareDeviceUUID_};
  if (!active.isEmpty()) ids.append(active);
  co_await self->env_.keychain->load(CredentialStore::storedItems(ids));
  if (!self) co_return;
  self->signIn.hasConfiguredVoiceKey.set(self->credentials_.loadVoiceAPIKey().has_value());
  self->adoptStoredToken();
  self->signIn.storedSecretsRestored.set(true);
}

void ZVCoreService::adoptStoredToken() {
  QSettings& s = *env_.settings;
  // The token lives in the keychain (a sign-in while it was being asked stored the newer one there); older
  // versions left it in the settings, from where it moves over once.
  QString token = credentials_.loadStoredAccessToken();
  if (!token.isEmpty()) {
    s.remove("zv.jwtToken");
  } else if (const QString legacy = s.value("zv.jwtToken").toString(); !legacy.isEmpty()) {
    credentials_.storeAccessToken(legacy);
    s.remove("zv.jwtToken");
    token = legacy;
  }
  // The identity is handed over before the token can start anything that presents it.
  const QString active = s.value(activeDeviceUUIDKey_).toString().trimmed().toLower();
  localDeviceUUID_ = !token.isEmpty() && !active.isEmpty() ? active : hardwareDeviceUUID_;
  support::cancelAndClear(identityTask_);
  identityTask_ = tasks_.spawn(this, &ZVCoreService::handOverIdentity, localDeviceUUID_);
  jwtToken_.set(token);
}

QCoro::Task<> ZVCoreService::handOverIdentity(support::TaskGuard<ZVCoreService> self, QString deviceId) {
  const QString seed = co_await self->credentials_.loadOrCreateIdentitySeed(deviceId);
  if (!self || self->localDeviceUUID_ != deviceId) co_return;
  if (seed.isEmpty()) {
    self->inbox.appendLog(ZVDebugLogEntry::Level::warn, texts::logIdentityUnavailable());
  }
  if (ZvNodeHandle h = self->handle()) {
    zv_node_set_identity_seed(h, CText(seed), CText(self->credentials_.loadPinnedPeerKeysJSON()));
  }
}

CBridgeCallback ZVCoreService::callbackTable() {
  CBridgeCallback t{};
  t.context = this;
  t.on_signaling_state = &onEngineEvent;
  t.on_devices_updated = &onDeviceListSync;
  t.on_signaling_rtt = &onSignalingRtt;
  t.on_ws_outbound_text = &onSignalingSend;
  t.on_peer_rpc_request = &onPeerRequest;
  t.on_peer_rpc_result = &onPeerRpcResult;
  t.on_host_session_started = &onHostSessionStarted;
  t.on_host_session_ended = &onHostSessionEnded;
  t.on_host_mouse_norm = &onHostPointerAbsolute;
  t.on_host_mouse_rel = &onHostPointerRelative;
  t.on_host_scroll = &onHostScroll;
  t.on_host_mouse_button = &onHostMouseButton;
  t.on_host_key = &onHostKey;
  t.on_host_text = &onHostText;
  t.on_host_request_keyframe = &onHostKeyframeRequest;
  t.on_host_bitrate_changed = &onHostBitrateUpdate;
  t.on_host_privacy_screen = &onHostPrivacyShield;
  t.on_client_session_connected = &onClientSessionConnected;
  t.on_client_session_ended = &onClientSessionDisconnected;
  t.on_client_video_frame = &onVideoFrame;
  t.on_client_audio_frame = &onAudioSamples;
  t.on_client_cursor_lock = &onRemoteCursorLock;
  t.on_client_telemetry = &onTelemetry;
  return t;
}

void ZVCoreService::startEngine() {
  // The core copies the table; the context stays valid because the node is destroyed before the service.
  const CBridgeCallback table = callbackTable();
  ZvNodeHandle h = zv_node_create(&table);
  if (h) {
    zv_node_set_host_enabled(h, preferences.allowHostControl().get() ? 1 : 0);
    zv_node_set_app_version(h, CText(ZVAppVersion::reportedString()));
  }
  handle_.store(h);
  if (!h) return;
  applyNetworkEnvironment(signaling.currentNetworkEnv);
}

void ZVCoreService::applyNetworkEnvironment(const QString& environment) {
  ZvNodeHandle h = handle();
  if (!h) return;
  const auto& hw = env_.hardware;
  zv_node_set_device_environment(h, CText(hw.hardwareModel), CText(hw.hardwareIdentifier), CText(hw.chipName),
                                 CText(hw.osBuild), CText(environment));
}

void ZVCoreService::applyDeviceIdentity(const QString& deviceId, bool persist) {
  QString id = deviceId.trimmed().toLower();
  if (id.isEmpty()) id = hardwareDeviceUUID_;
  const bool changed = id != localDeviceUUID_;
  localDeviceUUID_ = id;
  if (persist) {
    env_.settings->setValue(activeDeviceUUIDKey_, id);
  } else {
    env_.settings->remove(activeDeviceUUIDKey_);
  }
  if (!changed || !handle()) return;
  support::cancelAndClear(identityTask_);
  identityTask_ = tasks_.spawn(this, &ZVCoreService::handOverIdentity, id);
  inbox.appendLog(ZVDebugLogEntry::Level::info, texts::logAccountIdentitySwitched());
}

void ZVCoreService::forgetPinnedPeer(const QString& deviceId) {
  credentials_.removePinnedPeerKey(deviceId);
  if (ZvNodeHandle h = handle()) zv_node_clear_pinned_peer(h, CText(deviceId));
}

bool ZVCoreService::awaitsPicture() const {
  return clientSession.activeClientSessionId.get() &&
         (clientSession.isSessionBuffering.get() || clientSession.sessionRecoveryFailed.get());
}

void ZVCoreService::watchForPicture() {
  if (!awaitsPicture()) {
    env_.pictures->callOnNextPicture(nullptr);
    return;
  }
  env_.pictures->callOnNextPicture([link = mediaLink_] {
    std::lock_guard lock(link->mutex);
    if (link->service) link->service->post([s = link->service] { s->handleAwaitedPicture(); });
  });
}

// A decoded picture is what ends the buffering display.
void ZVCoreService::handleAwaitedPicture() {
  if (!awaitsPicture()) return;
  clientSession.isSessionBuffering.set(false);
  clientSession.sessionRecoveryFailed.set(false);
  clientSession.sessionBufferingText.set(QString());
}

void ZVCoreService::handleDecoderKeyframeRequest() {
  if (ZvNodeHandle h = handle()) zv_client_request_keyframe(h);
}

void ZVCoreService::setHostDelegate(std::weak_ptr<ZVHostMediaInputDelegate> delegate) {
  std::lock_guard lock(delegateMutex_);
  hostDelegate_ = std::move(delegate);
}

std::shared_ptr<ZVHostMediaInputDelegate> ZVCoreService::hostDelegate() const {
  std::lock_guard lock(delegateMutex_);
  return hostDelegate_.lock();
}

void ZVCoreService::setAllowHostControl(bool allowed) {
  preferences.storeAllowHostControl(allowed);
  if (ZvNodeHandle h = handle()) zv_node_set_host_enabled(h, allowed ? 1 : 0);
}

void ZVCoreService::setClientViewOnly(bool viewOnly) {
  preferences.setClientViewOnly(viewOnly);
  std::lock_guard lock(wsLock_);
  viewOnlyFlag_ = viewOnly;
}

void ZVCoreService::setJwtToken(const QString& token) {
  jwtToken_.set(token);
  credentials_.storeAccessToken(token);
  env_.settings->remove("zv.jwtToken");
}

void ZVCoreService::setActiveWsTask(std::shared_ptr<platform::WebSocketTask> task) {
  std::lock_guard lock(wsLock_);
  activeWsTask_ = std::move(task);
}

std::shared_ptr<platform::WebSocketTask> ZVCoreService::activeWsTask() const {
  std::lock_guard lock(wsLock_);
  return activeWsTask_;
}

void ZVCoreService::cancelActiveWebSocket(const std::shared_ptr<platform::WebSocketTask>& task) {
  {
    std::lock_guard lock(wsLock_);
    if (!task || activeWsTask_ != task) return;
    activeWsTask_.reset();
  }
  task->cancel(platform::WebSocketTask::kCloseAbnormal);
}

}  // namespace zv::app::bridge

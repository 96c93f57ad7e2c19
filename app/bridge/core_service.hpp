#pragma once
// ZVCoreService: the application's one model of account, devices, sessions and engine, and the only holder of
// the core's node handle. It lives on the main thread; the core's callback slots reach it on the core's threads
// and hand their work to the main thread (core_callbacks.cpp), except what must not wait: decoding, audio, the
// host's input, the outgoing signaling text.
//
// Its parts, one file each: start and teardown (core_service_start.cpp), the slot entries (core_callbacks.cpp),
// status lines and signaling slots (engine_status.cpp), peer requests and results (peer_requests.cpp), session
// slots (session_slots.cpp), host media and client input (media_input.cpp), state helpers (service_state.cpp),
// the peer-RPC client (peer_rpc_client.cpp) and its typed methods (peer_rpc_methods.cpp).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QSettings>
#include <QTimer>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include "app/bridge/client_media.hpp"
#include "app/bridge/client_session_state.hpp"
#include "app/bridge/credential_store.hpp"
#include "app/bridge/device_directory.hpp"
#include "app/bridge/host_media_delegate.hpp"
#include "app/bridge/host_session_state.hpp"
#include "app/bridge/inbox.hpp"
#include "app/bridge/network_path_snapshot.hpp"
#include "app/bridge/peer_rpc_error.hpp"
#include "app/bridge/preferences.hpp"
#include "app/bridge/quick_tool_kind.hpp"
#include "app/bridge/remote_device_model.hpp"
#include "app/bridge/service_records.hpp"
#include "app/bridge/service_texts.hpp"
#include "app/bridge/sign_in_state.hpp"
#include "app/bridge/signaling_state.hpp"
#include "app/peer_rpc/method_table.hpp"
#include "app/peer_rpc/peer_rpc_records.hpp"
#include "app/platform/hevc_decoder/hevc_decoder.hpp"
#include "app/platform/keychain/keychain.hpp"
#include "app/platform/netpath/network_path_monitor.hpp"
#include "app/platform/websocket/web_socket_task.hpp"
#include "app/support/main_thread_inbox.hpp"
#include "app/support/one_shot.hpp"
#include "app/support/property.hpp"
#include "app/support/task.hpp"

// The core's node and callback table as its C interface names them. Only the bridge's own files include that
// interface, so that nothing above the bridge can call the core past the service.
typedef struct ZvNode* ZvNodeHandle;
struct CBridgeCallback;

namespace zv::app::bridge {

class ZVCoreService;

// What the service asks of the account module, which sits above it: the presence loop, the analytics and
// sign-out posts. Without one installed these do nothing.
class AccountServices {
 public:
  virtual ~AccountServices() = default;
  // Starts the presence loop of the signaling socket; the handle goes into signaling.presenceLoopTask.
  virtual support::TaskHandle startPresenceLoop(ZVCoreService& service) = 0;
  virtual QCoro::Task<> postAnalyticsEvent(ZVCoreService& service, QString kind, QByteArray payloadJson) = 0;
  // Best effort; nothing waits for it.
  virtual void postLogout(ZVCoreService& service, QStringList baseURLs, QString token, QString deviceId) = 0;
};

// The device's hardware description handed to the core with the network environment.
struct ZVDeviceHardwareInfo {
  QString hardwareModel;
  QString hardwareIdentifier;
  QString chipName;
  QString osVersion;
  QString osBuild;
};

// The objects a service is made with.
struct ZVCoreServiceEnvironment {
  QSettings* settings = nullptr;          // the user defaults ("zv.*" keys)
  platform::Keychain* keychain = nullptr;
  // The decoder is fed here; its pictures go to pictures (the client view's frame slot) by whoever made the two
  // (platform::deliverPictures), never through the service.
  std::shared_ptr<platform::HevcDecoder> decoder;
  std::shared_ptr<platform::PictureSink> pictures;
  std::shared_ptr<AudioPlayer> audioPlayer;
  ZVDeviceHardwareInfo hardware;
  // Watches the network path for the service's life; none: no path updates.
  std::shared_ptr<platform::NetworkPathMonitor> pathMonitor;
  // The default server base URL, and the retired ones that a stored value is moved off.
  QString defaultServerURL = QStringLiteral("https://zvremote.local");
  QStringList retiredServerURLs;
};

class ZVCoreService : public QObject {
  Q_OBJECT

 public:
  explicit ZVCoreService(ZVCoreServiceEnvironment environment, bool defaultRoleIsDesktop = true,
                         QObject* parent = nullptr);
  ~ZVCoreService() override;

  // --- the published state, by concern (main thread); each object writes its own settings keys ---
  SignalingState signaling;
  SignInState signIn;
  HostSessionState hostSession;
  DeviceDirectory directory;
  ClientSessionState clientSession;
  Inbox inbox;
  Preferences preferences;

  // The client's session came back after a seamless reconnect (main thread).
  Q_SIGNAL void sessionSeamlesslyReconnected();

  // --- operations whose setters do more than store ---
  // Stores the switch under "zv.allowHostControl" and hands it to the core.
  void setAllowHostControl(bool allowed);
  void setClientViewOnly(bool viewOnly);
  const support::Property<QString>& jwtToken() const { return jwtToken_; }
  // Stores the token in the keychain (an empty one deletes it) and drops the old settings key.
  void setJwtToken(const QString& token);
  void setAlias(const QString& alias, const QString& deviceId) { directory.setAlias(alias, deviceId); }

  // --- wiring ---
  void setHostDelegate(std::weak_ptr<ZVHostMediaInputDelegate> delegate);
  void setAccountServices(AccountServices* services) { accountServices_ = services; }
  // The signaling socket in use, or none; the presence loop sets it (guarded by wsLock).
  void setActiveWsTask(std::shared_ptr<platform::WebSocketTask> task);
  std::shared_ptr<platform::WebSocketTask> activeWsTask() const;
  // Closes task with 1006 when it is still the active socket; nothing otherwise.
  void cancelActiveWebSocket(const std::shared_ptr<platform::WebSocketTask>& task);
  ZvNodeHandle handle() const { return handle_.load(); }
  const QString& hardwareDeviceUUID() const { return hardwareDeviceUUID_; }
  const QString& localDeviceUUID() const { return localDeviceUUID_; }

  // --- the daily activity report (activity_report.cpp) ---
  // Posts an "activity" usage event unless this launch already posted one on the same day (China Standard Time)
  // less than 900 s before now; called whenever the application becomes active. Signed out: nothing.
  void reportDailyActivityIfNeeded(const QDateTime& now = QDateTime::currentDateTimeUtc());

  // --- the signaling socket's hand-overs to the core (engine_status.cpp), for the presence loop ---
  // The socket is open: registers this device (localDeviceUUID) with its saved presence details; max frame rate 60.
  void externalWsConnected(const SavedPresenceSpec& spec);
  // One received text frame.
  void externalWsMessage(const QString& frame);
  // The socket closed; the core reports it through slot 0 before this returns.
  void externalWsDisconnected(const QString& reason);

  // --- identity, environment (core_service_start.cpp) ---
  // Makes deviceId (trimmed, lower-cased; this installation's own when empty) the identity in use, kept under
  // the active-device key when persist is set and that key removed otherwise; a changed identity hands its seed
  // and the pins to the core.
  void applyDeviceIdentity(const QString& deviceId, bool persist = true);
  // Starts the presence loop again with the saved presence details, dropping a lingering socket.
  void restartPresence();
  // Hands the hardware description and environment text to the core.
  void applyNetworkEnvironment(const QString& environment);
  CredentialStore& credentials() { return credentials_; }
  // Forgets the key pinned for deviceId, in the store and in the core, so that the device is met as new.
  void forgetPinnedPeer(const QString& deviceId);
  // The user defaults the service was made with.
  QSettings& settings() { return *env_.settings; }

  // --- state helpers (service_state.cpp) ---
  bool isLoggedIn() const { return !jwtToken_.get().isEmpty(); }
  QString displayTitle(const RemoteDeviceModel& device) const { return directory.displayTitle(device); }
  void refreshOnlineHostSnapshots(bool force);
  void ensureSignalingAlive();
  void logout();
  // Checks that the signaling socket still answers a ping within timeout; closes it with 1006 otherwise.
  void scheduleSignalingProbe(std::chrono::milliseconds timeout);
  // Sends a notice or a command in a task of its own, with its method's time-out; nobody waits for the answer.
  template <class Request, class Response>
  void notifyPeer(const QString& targetId, const peer_rpc::Method<Request, Response>& method, const Request& request);

  // --- the client's dial (client_dial.cpp), hang-up and reconnect (client_reconnect.cpp), main thread ---
  // Ends the client session or dial still running, resets the session state and dials device in dialTimeoutTask.
  void connectToDevice(const RemoteDeviceModel& device, std::uint8_t preset, std::uint16_t fps, bool viewOnly);
  // Asks the core to dial target without audio; true when the dial message is queued on signaling.
  bool requestDial(const QString& targetId, ZvNodeHandle node, std::uint16_t fps, std::uint8_t preset);
  // The client side's one hang-up.
  void disconnectClient();
  // This host's user ends the session another device runs here: the core hangs up with reason, and the end comes
  // back through hostSessionEnded, which clears the caller; the viewer on the other side ends for good.
  void stopHostSession(const QString& reason);
  // Rebuilds signaling and the media session of a shown session at once.
  void retrySeamlessSessionReconnect(const QString& reason);
  // Tears the signaling socket down, tells the core why, and starts presence again.
  void forceResetSignalingForNetworkSwitch(const QString& reason);
  // Drops the client media session, keeps the last picture under statusText, and starts the seamless reconnect.
  void beginBufferedReconnect(const QString& statusText, const QString& reason);
  // Keeps the last picture and shows the buffering state while the reconnect loop redials the host.
  void startSeamlessReconnect(const QString& reason);

  // --- network path changes (network_change.cpp) ---
  // Any thread (the path monitor's): reduces the path to its snapshot and hands it to the main thread.
  void handleNetworkPathUpdate(const platform::NetworkPath& path);
  // Main thread: the reaction to one path snapshot.
  void handleNetworkChange(const NetworkPathSnapshot& snapshot);
  void pingSignalingNow();

  // --- remote file transfer (file_transfer.cpp), main thread ---
  // 256 KiB towards the viewed host on a direct route, 96 KiB otherwise.
  std::int64_t fileTransferChunkSize(const QString& deviceId) const;
  // Fetches a whole remote file; fails unless every byte the host announced arrived in order, and when the host
  // announces more than one transfer's limit or changes its total midway. Nothing is recorded: the caller records
  // the file with recordDownloadedFile once it has kept it.
  QCoro::Task<PeerRpcResult<ZVDownloadedFile>> downloadRemoteFileData(QString deviceId, QString deviceName,
                                                                      QString remotePath, std::int64_t expectedSize,
                                                                      std::function<void(double)> onProgress);
  // The transfer record, the notification "文件下载完成" and the log line of a download that was kept.
  void recordDownloadedFile(const QString& fileName, const QString& deviceName, std::int64_t size,
                            const QString& remotePath);
  // Stores the source's bytes as remoteDir/fileName on the device, reading one chunk at a time; fails unless the
  // host stored every byte.
  QCoro::Task<PeerRpcResult<peer_rpc::RemoteFSUploadResponse>> uploadFileToRemote(
      QString deviceId, QString deviceName, QString remoteDir, QString fileName, std::shared_ptr<UploadSource> source,
      std::function<void(double)> onProgress);
  // The same for bytes in memory.
  QCoro::Task<PeerRpcResult<peer_rpc::RemoteFSUploadResponse>> uploadFileToRemote(
      QString deviceId, QString deviceName, QString remoteDir, QString fileName, QByteArray fileData,
      std::function<void(double)> onProgress);
  // Transfers in progress (any thread); the presence loop is patient with signaling while it is above 0.
  std::int64_t activeBulkTransferCount() const;

  // --- host media push and client input (media_input.cpp); any thread unless said ---
  void pushHostEncodedVideo(const QByteArray& data, std::uint16_t width, std::uint16_t height, std::uint64_t ptsUs,
                            bool isKeyframe, bool isChroma444);
  void pushHostAudio(const QByteArray& pcm16Data, std::uint64_t ptsUs, std::uint32_t sampleRate, std::uint8_t channels);
  void notifyHostStats(std::uint16_t width, std::uint16_t height, std::uint16_t fps, std::uint32_t targetKbps,
                       bool isRelay, bool privacyEnabled, bool screenLocked);
  void notifyHostCursorLock(bool locked);
  // Main thread: tells the controlling client the host's screen-lock state.
  void pushScreenLockStateToCaller(const QString& callerDeviceId, bool locked);
  void sendMouseNorm(double x, double y);
  void sendMouseRelative(double dxPoints, double dyPoints);
  void sendScroll(double dx, double dy, bool pixelPrecise);
  void sendMouseButton(std::uint8_t button, bool pressed, std::optional<std::pair<double, double>> normCoords,
                       std::uint8_t clickCount);
  void sendMacKeyCode(std::uint16_t cgKeyCode, bool pressed, std::uint8_t modifiers);
  void sendText(const QString& text);
  // Main thread from here on.
  void setAudioMuted(bool muted, bool notifyRemoteHost);
  void setLiveStreamQuality(std::uint8_t preset);
  void setRemotePrivacyScreen(bool enabled);
  void requestKeyframe();
  void setRemoteAudioEnabled(bool enabled);

  // --- peer RPC client (peer_rpc_client.cpp), main thread ---
  // The reply's JSON text (UTF-8, as the core gave it) when the peer answered ok, else the error. (A std::string:
  // g++ 12 cannot await an expected of QByteArray, which a null pointer converts to.)
  QCoro::Task<PeerRpcResult<std::string>> callPeerRpcRaw(QString targetDeviceId, QString method,
                                                         QByteArray payloadJson, double timeoutSeconds);
  // Encodes request, calls method with its time-out, decodes the reply as its response.
  template <class Request, class Response>
  QCoro::Task<PeerRpcResult<Response>> callPeerRpc(QString targetDeviceId, peer_rpc::Method<Request, Response> method,
                                                   Request request);

  // --- typed methods (peer_rpc_methods.cpp), main thread ---
  QCoro::Task<> refreshSnapshot(QString deviceId, bool force);
  QCoro::Task<PeerRpcResult<peer_rpc::RemoteFSListResponse>> listRemoteDirectory(QString deviceId,
                                                                                 std::optional<QString> path);
  QCoro::Task<PeerRpcResult<std::monostate>> createRemoteFolder(QString deviceId, QString dirPath, QString folderName);
  QCoro::Task<PeerRpcResult<peer_rpc::RemoteTerminalResponse>> executeRemoteTerminal(QString deviceId, QString command,
                                                                                     std::optional<QString> cwd);
  QCoro::Task<PeerRpcResult<peer_rpc::RemoteDiagInfoResponse>> fetchRemoteDiagnostics(QString deviceId);
  QCoro::Task<PeerRpcResult<peer_rpc::RemotePowerResponse>> executeRemotePowerAction(QString deviceId,
                                                                                     ZVQuickToolKind action);
  QCoro::Task<PeerRpcResult<peer_rpc::RemoteDisplayListResponse>> listRemoteDisplays(QString deviceId);
  QCoro::Task<PeerRpcResult<peer_rpc::RemoteDisplayListResponse>> selectRemoteDisplay(
      QString deviceId, std::optional<std::uint32_t> displayId);
  QCoro::Task<PeerRpcResult<peer_rpc::RemoteWindowListResponse>> listRemoteWindows(QString deviceId,
                                                                                   bool includeThumbnails);
  QCoro::Task<PeerRpcResult<peer_rpc::RemoteWindowStateResponse>> adaptRemoteWindowPortrait(
      QString deviceId, std::optional<std::uint32_t> windowId, std::pair<double, double> viewportSize);
  QCoro::Task<PeerRpcResult<peer_rpc::RemoteWindowStateResponse>> focusRemoteWindow(
      QString deviceId, std::uint32_t windowId, bool keepPortraitFit, std::pair<double, double> viewportSize);
  QCoro::Task<PeerRpcResult<peer_rpc::RemoteWindowStateResponse>> restoreRemoteDesktopLayout(QString deviceId);
  QCoro::Task<std::optional<bool>> queryRemoteScreenLocked(QString deviceId);
  void startRemoteTaskWatch(const QString& deviceId, const QString& taskTitle, std::optional<QString> appHint);
  void pushLiveActivityUpdateToCaller(const QString& callerDeviceId,
                                      const peer_rpc::RemoteLiveActivityUpdatePayload& payload);

  // Whether the device is the one that controls this host now, as the engine knows it.
  bool isHostSessionPeer(const QString& deviceId) const;

 private:
  // The callback table the service gives the core: its address as the context, then the 23 slot entries.
  CBridgeCallback callbackTable();
  // The slot entries (core_callbacks.cpp): what the core calls, on its threads.
  static void onEngineEvent(void* ctx, std::uint8_t connected, const char* text);
  static void onDeviceListSync(void* ctx, const char* devicesJson);
  static void onSignalingRtt(void* ctx, std::int32_t rttMs);
  static void onSignalingSend(void* ctx, const char* text);
  static void onPeerRequest(void* ctx, const char* senderId, const char* senderName, const char* requestId,
                            const char* method, const char* payload);
  static void onPeerRpcResult(void* ctx, const char* senderId, const char* requestId, std::uint8_t ok,
                              const char* payload);
  static void onHostSessionStarted(void* ctx, const char* sessionId, const char* callerName, std::uint16_t fps,
                                   std::uint32_t kbps, std::uint8_t isRelay);
  static void onHostSessionEnded(void* ctx, const char* sessionId, const char* reason);
  static void onHostPointerAbsolute(void* ctx, std::uint16_t x, std::uint16_t y);
  static void onHostPointerRelative(void* ctx, std::int16_t dx, std::int16_t dy);
  static void onHostScroll(void* ctx, std::int16_t dx, std::int16_t dy, std::uint8_t precise);
  static void onHostMouseButton(void* ctx, std::uint8_t button, std::uint8_t down, std::uint8_t hasPosition,
                                std::uint16_t x, std::uint16_t y, std::uint8_t clickCount);
  static void onHostKey(void* ctx, std::uint16_t macKeyCode, std::uint16_t usage, std::uint8_t down,
                        std::uint8_t modifiers);
  static void onHostText(void* ctx, const char* text);
  static void onHostKeyframeRequest(void* ctx);
  static void onHostBitrateUpdate(void* ctx, std::uint32_t kbps, std::uint8_t isRelay);
  static void onHostPrivacyShield(void* ctx, std::uint8_t enabled);
  static void onClientSessionConnected(void* ctx, const char* sessionId, const char* hostName, std::uint8_t isRelay);
  static void onClientSessionDisconnected(void* ctx, const char* sessionId, const char* reason);
  static void onVideoFrame(void* ctx, const std::uint8_t* data, std::size_t length, std::uint16_t width,
                           std::uint16_t height, std::uint64_t ptsUs, std::uint8_t keyframe, std::uint8_t fullChroma,
                           std::uint8_t frameKind);
  static void onAudioSamples(void* ctx, const std::int16_t* pcm, std::size_t lengthBytes, std::uint64_t ptsUs,
                             std::uint32_t sampleRate, std::uint8_t channels);
  static void onRemoteCursorLock(void* ctx, std::uint8_t locked);
  static void onTelemetry(void* ctx, std::uint64_t rttUs, std::uint16_t width, std::uint16_t height,
                          std::uint16_t fps, std::uint32_t kbps, std::uint8_t isRelay, std::uint8_t privacyEnabled,
                          std::uint8_t hasScreenLock, std::uint8_t screenLocked);

  struct RpcAnswer {
    bool ok = false;
    std::string payload;
  };
  // A call the core took, waiting for its answer or its time-out, whichever comes first.
  struct PendingCall {
    support::Promise<RpcAnswer> answer;
    std::unique_ptr<QTimer> timeout;
  };

  void startEngine();
  void changeBulkTransferCount(int delta);
  void recordTransfer(const QString& fileName, const QString& peerName, bool isUpload, std::int64_t size,
                      const QString& path);
  // One chunk call, retried on link trouble: the method's attempts (at least 1) of its time-out each.
  template <class Request, class Response>
  QCoro::Task<PeerRpcResult<Response>> callWithRetries(QString deviceId, peer_rpc::Method<Request, Response> method,
                                                       Request request);
  // One attempt of it: the wait for signaling, the call and the reply's decoding.
  template <class Response>
  QCoro::Task<PeerRpcResult<Response>> callOnce(QString deviceId, QString method, QByteArray payload,
                                                double timeoutSeconds);
  // The pause after a failed attempt: its log line, the signaling nudge and 0.7 s; false once the service is gone.
  QCoro::Task<bool> pauseBeforeRetry(QString method, int attempt);
  // An upload larger than one chunk, piece by piece; a piece that meets link trouble is sent again in its place (the
  // method's attempts), with the pieces after it.
  QCoro::Task<PeerRpcResult<peer_rpc::RemoteFSUploadResponse>> uploadInPieces(QString deviceId, QString remoteDir,
                                                                              QString fileName, QString transferId,
                                                                              std::int64_t chunk,
                                                                              std::shared_ptr<UploadSource> source,
                                                                              std::function<void(double)> onProgress);
  static QCoro::Task<> runDialLoop(support::TaskGuard<ZVCoreService> self, QString targetId, ZvNodeHandle node,
                                   std::uint16_t fps, std::uint8_t preset, QString hostName);
  static QCoro::Task<> runSeamlessReconnectLoop(support::TaskGuard<ZVCoreService> self, QString hostId,
                                                ZvNodeHandle node, QString reason);
  static QCoro::Task<> runNetworkRecovery(support::TaskGuard<ZVCoreService> self);
  static QCoro::Task<> runInterfaceChange(support::TaskGuard<ZVCoreService> self);
  void restoreSettings(bool defaultRoleIsDesktop);
  // The token, the voice key's presence and the device identity, once the keychain brought them in.
  static QCoro::Task<> restoreStoredSecrets(support::TaskGuard<ZVCoreService> self);
  void adoptStoredToken();
  // Hands the core the identity of deviceId (seed and pins) unless another identity was chosen meanwhile.
  static QCoro::Task<> handOverIdentity(support::TaskGuard<ZVCoreService> self, QString deviceId);
  // Whether a picture would end what the session screen shows now: a session's buffering or failed recovery.
  bool awaitsPicture() const;
  // Asks the picture sink to tell of its next picture while one is awaited, and to tell nothing otherwise.
  void watchForPicture();
  void handleAwaitedPicture();
  void handleDecoderKeyframeRequest();
  std::shared_ptr<ZVHostMediaInputDelegate> hostDelegate() const;
  // Runs fn on the main thread, in order with every other post.
  void post(std::function<void()> fn) { mainThread_.post(std::move(fn)); }
  void sendSignalingText(const QString& text);
  bool viewOnlyGateOpen();
  std::uint32_t nextInputSeq();

  // Bodies on the main thread.
  static QCoro::Task<> handleEngineEvent(support::TaskGuard<ZVCoreService> self, QString text, bool connected);
  void handleStatusLine(const QString& text, bool connected);
  void handleServerError(const QString& text);
  void handleForcedDeviceLogout(const QString& reason);
  void applyDeviceList(std::vector<RemoteDeviceModel> list);
  static QCoro::Task<> handlePeerRequest(support::TaskGuard<ZVCoreService> self, QString senderId, QString senderName,
                                         QString requestId, QString method, QByteArray payload);
  bool noticeSenderAccepted(const QString& senderId) const;
  void applyNotice(const QString& senderId, const QString& method, const QByteArray& payload);
  void replyToPeerRequest(const QString& targetId, const QString& requestId, bool ok, const QByteArray& json);
  void recordReceivedFile(const QString& method, const QString& senderName, const QByteArray& requestJson,
                          const QByteArray& replyJson);
  void resolvePeerRpc(const QString& requestId, bool ok, std::string payload);
  void hostSessionStarted(const QString& sessionId, const QString& callerName, std::uint16_t fps, std::uint32_t kbps,
                          bool isRelay);
  void hostSessionEnded(const QString& sessionId, const QString& reason);
  void clientSessionConnected(const QString& sessionId, const QString& hostName, bool isRelay);
  void clientSessionDisconnected(const QString& sessionId, const QString& reason);
  void resetClientMedia();
  // Empties the media objects and the view, and returns the client's session state to idle.
  void returnClientToIdle();
  // The host's record shows it online and free at once, before the next device list.
  void markHostFree(const QString& hostId);
  // The untyped send of notifyPeer.
  void fireAndForget(QString targetId, QString method, QByteArray payload, double timeoutSeconds);
  static QCoro::Task<> runFireAndForget(support::TaskGuard<ZVCoreService> self, QString targetId, QString method,
                                        QByteArray payload, double timeoutSeconds);
  static QCoro::Task<> runSignalingProbe(support::TaskGuard<ZVCoreService> self,
                                         std::weak_ptr<platform::WebSocketTask> socket,
                                         std::chrono::milliseconds timeout);
  static QCoro::Task<> postActivityEvent(support::TaskGuard<ZVCoreService> self);
  // Reports the day's activity when a GUI application becomes active.
  Q_SLOT void applicationStateDidChange(Qt::ApplicationState state);

  ZVCoreServiceEnvironment env_;
  CredentialStore credentials_;
  AccountServices* accountServices_ = nullptr;
  // The client's dial, its seamless reconnect and the debounce of a network switch (main thread).
  support::TaskHandle dialTimeoutTask_;
  support::TaskHandle seamlessReconnectTask_;
  support::TaskHandle networkSwitchDebounceTask_;
  // The day and time of this launch's last activity report.
  QString lastActivityReportDay_;
  std::optional<QDateTime> lastActivityReportAt_;
  // Monotonic time source of the snapshot throttle; tests replace it.
  std::function<std::chrono::steady_clock::time_point()> now_ = [] { return std::chrono::steady_clock::now(); };
  support::Property<QString> jwtToken_;
  QString hardwareDeviceUUID_;
  QString activeDeviceUUIDKey_;
  QString localDeviceUUID_;

  mutable std::mutex delegateMutex_;
  std::weak_ptr<ZVHostMediaInputDelegate> hostDelegate_;

  // wsLock: the active socket, the view-only copy and the input counter.
  mutable std::mutex wsLock_;
  std::shared_ptr<platform::WebSocketTask> activeWsTask_;
  bool viewOnlyFlag_ = false;
  std::uint32_t inputSeq_ = 0;
  std::int64_t activeBulkTransferCount_ = 0;

  // This host's screen-lock state as the host controller last reported it (any thread).
  std::atomic<bool> hostScreenLocked_{false};
  std::map<QString, PendingCall> pendingRpcContinuations_;
  std::map<QString, std::chrono::steady_clock::time_point> lastSnapshotFetchAt_;
  // Ends every member coroutine's next check when the service closes.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  struct MediaLink;
  std::shared_ptr<MediaLink> mediaLink_;

  support::TaskSet tasks_;
  support::TaskHandle identityTask_;
  std::atomic<ZvNodeHandle> handle_{nullptr};
  // Last: destroyed first of the members, after the node (the destructor destroys it before anything else).
  support::MainThreadInbox mainThread_;

  friend class ServiceTestAccess;
};

}  // namespace zv::app::bridge

#include "app/bridge/peer_rpc_call.hpp"

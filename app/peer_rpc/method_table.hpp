#pragma once
// Every peer-RPC method, defined once for both ends: its name on the wire, its request and response records, how
// long the caller waits for the answer and how often it tries while the link fails, and whom the host serves.
// The client calls through these definitions (the engine bridge); the host's router takes its caller policy from
// them and its handlers match these names.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <QLatin1String>
#include <QString>

#include <boost/json/value.hpp>

#include "app/peer_rpc/peer_rpc_records.hpp"

namespace zv::app::peer_rpc {

// Whom the host serves a method: any device that reached it, the caller of the live session, or a device the
// account's device list names (host_caller_gate.hpp says why).
enum class CallerPolicy { anyDevice, sessionCaller, trustedTool };

// A call waits for the host's answer; a notice is answered at once by the receiving bridge, whatever the switches.
enum class MethodKind { call, notice };

template <class RequestT, class ResponseT>
struct Method {
  using Request = RequestT;
  using Response = ResponseT;
  std::string_view name;
  MethodKind kind;
  CallerPolicy policy;
  double timeoutSeconds;
  // Tries in all while the link fails (a timeout, a disconnect); 1 for one try.
  int attempts = 1;

  QString text() const { return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())); }
  bool is(const QString& method) const {
    return method == QLatin1String(name.data(), static_cast<qsizetype>(name.size()));
  }
};

// The request of a method without parameters: "{}".
struct NoParams {};
constexpr auto jsonDescriptor(support::json::Tag<NoParams>) { return support::json::record<NoParams>(); }

// The answer of a command that only succeeds: {"ok":true}, whose value nobody reads.
struct Done {};
constexpr auto jsonDescriptor(support::json::Tag<Done>) { return support::json::record<Done>(); }

// A reply that must be a JSON object of texts, whose values are not used.
struct TextObject {
  static std::optional<TextObject> fromJson(const boost::json::value& v);
};

struct QualityRequest {
  std::uint8_t preset = 1;
};
constexpr auto jsonDescriptor(support::json::Tag<QualityRequest>) {
  using namespace support::json;
  return record<QualityRequest>(field("preset", &QualityRequest::preset));
}

struct AudioRequest {
  bool enabled = false;
};
constexpr auto jsonDescriptor(support::json::Tag<AudioRequest>) {
  using namespace support::json;
  return record<AudioRequest>(field("enabled", &AudioRequest::enabled));
}

namespace methods {

using enum MethodKind;
using enum CallerPolicy;

inline constexpr Method<NoParams, DesktopSnapshotResponse> desktopSnapshot{"desktop.snapshot", call, anyDevice, 8};
inline constexpr Method<NoParams, RemoteDiagInfoResponse> diagInfo{"diag.info", call, anyDevice, 8};

inline constexpr Method<RemoteFSListRequest, RemoteFSListResponse> fsList{"fs.list", call, trustedTool, 15};
inline constexpr Method<RemoteFSMkdirRequest, TextObject> fsMkdir{"fs.mkdir", call, trustedTool, 15};
// Served for older callers; this client fetches files in chunks.
inline constexpr Method<RemoteFSDownloadRequest, RemoteFSDownloadResponse> fsDownload{"fs.download", call,
                                                                                      trustedTool, 25};
inline constexpr Method<RemoteFSChunkDownloadRequest, RemoteFSChunkDownloadResponse> fsDownloadChunk{
    "fs.download_chunk", call, trustedTool, 20, 3};
inline constexpr Method<RemoteFSUploadRequest, RemoteFSUploadResponse> fsUpload{"fs.upload", call, trustedTool, 25, 3};
inline constexpr Method<RemoteFSChunkUploadRequest, RemoteFSUploadResponse> fsUploadChunk{"fs.upload_chunk", call,
                                                                                          trustedTool, 25, 3};
inline constexpr Method<RemoteTerminalRequest, RemoteTerminalResponse> termExec{"term.exec", call, trustedTool, 25};
inline constexpr Method<RemotePowerRequest, RemotePowerResponse> powerAction{"power.action", call, trustedTool, 10};

inline constexpr Method<NoParams, RemoteDisplayListResponse> displayList{"display.list", call, sessionCaller, 5};
inline constexpr Method<RemoteDisplaySelectRequest, RemoteDisplayListResponse> displaySelect{"display.select", call,
                                                                                             sessionCaller, 6};
inline constexpr Method<RemoteWindowListRequest, RemoteWindowListResponse> windowList{"window.list", call,
                                                                                      sessionCaller, 6};
inline constexpr Method<RemoteWindowAdaptPortraitRequest, RemoteWindowStateResponse> windowAdaptPortrait{
    "window.adapt_portrait", call, sessionCaller, 6};
inline constexpr Method<RemoteWindowFocusRequest, RemoteWindowStateResponse> windowFocus{"window.focus", call,
                                                                                         sessionCaller, 6};
inline constexpr Method<NoParams, RemoteWindowStateResponse> windowRestoreDesktop{"window.restore_desktop", call,
                                                                                  sessionCaller, 6};
inline constexpr Method<QualityRequest, Done> streamSetQuality{"stream.set_quality", call, sessionCaller, 3};
inline constexpr Method<AudioRequest, Done> streamSetAudio{"stream.set_audio", call, sessionCaller, 3};
inline constexpr Method<RemoteTaskWatchRequest, Done> taskWatchStart{"task.watch_start", call, anyDevice, 5};

// Notices. The controlling client also asks the lock state's notice as a query: its answer carries the host's
// state.
inline constexpr std::string_view kScreenLockState = "screen.lock_state";
inline constexpr Method<RemoteScreenLockStatePayload, Done> screenLockState{kScreenLockState, notice, anyDevice, 4};
inline constexpr Method<NoParams, RemoteScreenLockStatePayload> screenLockQuery{kScreenLockState, notice, anyDevice,
                                                                                3.5};
inline constexpr Method<RemoteWindowStateResponse, Done> windowStateChanged{"window.state_changed", notice,
                                                                            anyDevice, 3};
inline constexpr Method<RemoteLiveActivityUpdatePayload, Done> liveActivityUpdate{"live_activity.update", notice,
                                                                                  anyDevice, 4};
inline constexpr Method<NoParams, Done> settingsVoiceUpdated{"settings.voice_updated", notice, anyDevice, 4};

}  // namespace methods

// One method as the host's router and the receiving bridge see it.
struct MethodRow {
  std::string_view name;
  MethodKind kind;
  CallerPolicy policy;
};

// Every method, one row each.
std::span<const MethodRow> allMethods();
// Whether method is a notice.
bool isNotice(const QString& method);
// Whom the host serves method: the policy of its row, else that of the calls of its domain (the text up to and
// with its first "."), else any device.
CallerPolicy callerPolicyOf(const QString& method);

}  // namespace zv::app::peer_rpc

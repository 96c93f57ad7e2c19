#pragma once
// The request and response records of the peer-RPC methods, one definition each for both ends: the client
// encodes requests and decodes replies, the host decodes requests and encodes replies. JSON with exactly these
// snake_case keys; an absent optional field is left out; every record has toJson() and fromJson().
#include <cstdint>
#include <optional>
#include <vector>

#include <QString>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

namespace zv::app::bridge {

enum class ZVQuickToolKind { fileTransfer, viewOnly, terminal, lockScreen, sleep, restart, shutdown };
QString rawValue(ZVQuickToolKind kind);
QString title(ZVQuickToolKind kind);
std::optional<ZVQuickToolKind> quickToolKindFromRaw(const QString& raw);
// In declaration order.
const std::vector<ZVQuickToolKind>& allQuickToolKinds();

struct DesktopSnapshotResponse {
  QString jpeg_base64;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t captured_at_ms = 0;
  bool has_screen_perm = false;
  static std::optional<DesktopSnapshotResponse> fromJson(const boost::json::value& v);
  boost::json::object toJson() const;
};

struct RemoteFSListRequest {
  std::optional<QString> path;
  boost::json::object toJson() const;
  static std::optional<RemoteFSListRequest> fromJson(const boost::json::value& v);
};
struct RemoteFSItem {
  QString name;
  QString path;
  bool is_dir = false;
  std::int64_t size_bytes = 0;
  std::int64_t modified_unix = 0;
  friend bool operator==(const RemoteFSItem&, const RemoteFSItem&) = default;
  static std::optional<RemoteFSItem> fromJson(const boost::json::value& v);
  boost::json::object toJson() const;

  // The second line of a file row: "文件夹", or the size in decimal units with " · " and the local
  // "MM-dd HH:mm" of the modification time when it is known (1 or more).
  QString subtitleText() const;
};
struct RemoteFSShortcut {
  QString title;
  QString path;
  friend bool operator==(const RemoteFSShortcut&, const RemoteFSShortcut&) = default;
  static std::optional<RemoteFSShortcut> fromJson(const boost::json::value& v);
  boost::json::object toJson() const;
};
struct RemoteFSListResponse {
  QString cwd;
  std::optional<QString> parent_path;
  std::vector<RemoteFSItem> items;
  std::vector<RemoteFSShortcut> shortcuts;
  static std::optional<RemoteFSListResponse> fromJson(const boost::json::value& v);
  boost::json::object toJson() const;
};
struct RemoteFSDownloadRequest {
  QString path;
  boost::json::object toJson() const;
  static std::optional<RemoteFSDownloadRequest> fromJson(const boost::json::value& v);
};
struct RemoteFSDownloadResponse {
  QString file_name;
  QByteArray data_base64;  // the Base64 text
  std::int64_t size_bytes = 0;
  boost::json::object toJson() const;
  static std::optional<RemoteFSDownloadResponse> fromJson(const boost::json::value& v);
};
struct RemoteFSMkdirRequest {
  QString dir_path;
  QString folder_name;
  boost::json::object toJson() const;
  static std::optional<RemoteFSMkdirRequest> fromJson(const boost::json::value& v);
};

struct RemoteTerminalRequest {
  QString command;
  std::optional<QString> cwd;
  boost::json::object toJson() const;
  static std::optional<RemoteTerminalRequest> fromJson(const boost::json::value& v);
};
struct RemoteTerminalResponse {
  QString stdout_text;  // "stdout"
  QString stderr_text;  // "stderr"
  std::int32_t exit_code = 0;
  QString cwd;
  std::int64_t duration_ms = 0;
  static std::optional<RemoteTerminalResponse> fromJson(const boost::json::value& v);
  boost::json::object toJson() const;
};

struct RemotePowerRequest {
  QString action;
  boost::json::object toJson() const;
  static std::optional<RemotePowerRequest> fromJson(const boost::json::value& v);
};
struct RemotePowerResponse {
  QString message;
  static std::optional<RemotePowerResponse> fromJson(const boost::json::value& v);
  boost::json::object toJson() const;
};

struct RemoteDiagInfoResponse {
  QString hostname;
  QString os_version;
  QString arch;
  std::int64_t uptime_sec = 0;
  bool screen_perm = false;
  bool accessibility_perm = false;
  std::optional<QString> active_caller;
  QString screen_size;
  static std::optional<RemoteDiagInfoResponse> fromJson(const boost::json::value& v);
  boost::json::object toJson() const;
  friend bool operator==(const RemoteDiagInfoResponse&, const RemoteDiagInfoResponse&) = default;
};

struct RemoteDisplaySelectRequest {
  std::optional<std::uint32_t> display_id;
  boost::json::object toJson() const;
  static std::optional<RemoteDisplaySelectRequest> fromJson(const boost::json::value& v);
};
struct RemoteDisplayItem {
  std::uint32_t display_id = 0;
  std::int64_t index = 0;
  QString name;
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool is_main = false;
  bool is_active = false;
  friend bool operator==(const RemoteDisplayItem&, const RemoteDisplayItem&) = default;
  boost::json::object toJson() const;
  static std::optional<RemoteDisplayItem> fromJson(const boost::json::value& v);

  // "屏幕 " and the host's own number, with "（主屏）" on the main display.
  QString shortLabel() const;
  // The trimmed name, " · " and the size ("1512×982"); the size alone when the name is blank.
  QString detailSubtitle() const;
};
struct RemoteDisplayListResponse {
  std::vector<RemoteDisplayItem> displays;
  std::uint32_t active_display_id = 0;
  bool is_pinned = false;
  boost::json::object toJson() const;
  static std::optional<RemoteDisplayListResponse> fromJson(const boost::json::value& v);
};

struct RemoteWindowListRequest {
  bool include_thumbnails = false;
  boost::json::object toJson() const;
  static std::optional<RemoteWindowListRequest> fromJson(const boost::json::value& v);
};
struct RemoteWindowItem {
  std::uint32_t window_id = 0;
  std::int32_t pid = 0;
  QString app_name;
  QString window_title;
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool is_focused = false;
  QString thumbnail_jpeg_base64;
  friend bool operator==(const RemoteWindowItem&, const RemoteWindowItem&) = default;
  boost::json::object toJson() const;
  static std::optional<RemoteWindowItem> fromJson(const boost::json::value& v);

  // The short label of a listed window: the application's name as it is, else the trimmed title, else "窗口".
  QString displayBadgeTitle() const;
};
struct RemoteWindowListResponse {
  bool is_portrait_fit_active = false;
  std::optional<std::uint32_t> active_window_id;
  QString active_app_name;
  std::vector<RemoteWindowItem> windows;
  std::optional<bool> is_screen_locked;
  boost::json::object toJson() const;
  static std::optional<RemoteWindowListResponse> fromJson(const boost::json::value& v);
};
struct RemoteWindowAdaptPortraitRequest {
  std::optional<std::uint32_t> window_id;
  double viewport_width_pt = 0;
  double viewport_height_pt = 0;
  boost::json::object toJson() const;
  static std::optional<RemoteWindowAdaptPortraitRequest> fromJson(const boost::json::value& v);
};
struct RemoteWindowFocusRequest {
  std::uint32_t window_id = 0;
  bool keep_portrait_fit = false;
  double viewport_width_pt = 0;
  double viewport_height_pt = 0;
  boost::json::object toJson() const;
  static std::optional<RemoteWindowFocusRequest> fromJson(const boost::json::value& v);
};
struct RemoteWindowStateResponse {
  bool is_portrait_fit_active = false;
  std::optional<std::uint32_t> active_window_id;
  QString active_app_name;
  QString window_title;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::optional<bool> is_screen_locked;
  friend bool operator==(const RemoteWindowStateResponse&, const RemoteWindowStateResponse&) = default;
  boost::json::object toJson() const;
  static std::optional<RemoteWindowStateResponse> fromJson(const boost::json::value& v);
};

struct RemoteTaskWatchRequest {
  QString caller_device_id;
  QString task_title;
  std::optional<QString> app_hint;
  boost::json::object toJson() const;
  static std::optional<RemoteTaskWatchRequest> fromJson(const boost::json::value& v);
};
struct RemoteLiveActivityUpdatePayload {
  QString phase;
  QString app_name;
  QString task_title;
  QString status_text;
  friend bool operator==(const RemoteLiveActivityUpdatePayload&, const RemoteLiveActivityUpdatePayload&) = default;
  boost::json::object toJson() const;
  static std::optional<RemoteLiveActivityUpdatePayload> fromJson(const boost::json::value& v);
};
struct RemoteScreenLockStatePayload {
  bool locked = false;
  boost::json::object toJson() const;
  static std::optional<RemoteScreenLockStatePayload> fromJson(const boost::json::value& v);
};

struct RemoteFSChunkDownloadRequest {
  QString path;
  std::int64_t offset = 0;
  std::int64_t length = 0;
  boost::json::object toJson() const;
  static std::optional<RemoteFSChunkDownloadRequest> fromJson(const boost::json::value& v);
};
struct RemoteFSChunkDownloadResponse {
  QString file_name;
  std::int64_t total_bytes = 0;
  std::int64_t offset = 0;
  QByteArray data_base64;  // the Base64 text
  bool eof = false;
  boost::json::object toJson() const;
  static std::optional<RemoteFSChunkDownloadResponse> fromJson(const boost::json::value& v);
};
struct RemoteFSUploadRequest {
  QString dir_path;
  QString file_name;
  QByteArray data_base64;  // the Base64 text
  boost::json::object toJson() const;
  static std::optional<RemoteFSUploadRequest> fromJson(const boost::json::value& v);
};
struct RemoteFSChunkUploadRequest {
  QString transfer_id;
  QString dir_path;
  QString file_name;
  std::int64_t offset = 0;
  std::int64_t total_bytes = 0;
  QByteArray data_base64;  // the Base64 text
  bool is_final = false;
  boost::json::object toJson() const;
  static std::optional<RemoteFSChunkUploadRequest> fromJson(const boost::json::value& v);
};
struct RemoteFSUploadResponse {
  QString saved_path;
  std::int64_t size_bytes = 0;
  boost::json::object toJson() const;
  static std::optional<RemoteFSUploadResponse> fromJson(const boost::json::value& v);
};

}  // namespace zv::app::bridge

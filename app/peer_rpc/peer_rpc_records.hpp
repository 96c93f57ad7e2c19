#pragma once
// The request and response records of the peer-RPC methods, one definition each for both ends: the client
// encodes requests and decodes replies, the host decodes requests and encodes replies. JSON with exactly these
// snake_case keys, in the order of each descriptor; an absent optional field is left out (json_record.hpp).
#include <cstdint>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

#include "app/support/json_record.hpp"

namespace zv::app::peer_rpc {

struct DesktopSnapshotResponse {
  QString jpeg_base64;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t captured_at_ms = 0;
  bool has_screen_perm = false;
};
constexpr auto jsonDescriptor(support::json::Tag<DesktopSnapshotResponse>) {
  using namespace support::json;
  return record<DesktopSnapshotResponse>(field("jpeg_base64", &DesktopSnapshotResponse::jpeg_base64),
                                         field("width", &DesktopSnapshotResponse::width),
                                         field("height", &DesktopSnapshotResponse::height),
                                         field("captured_at_ms", &DesktopSnapshotResponse::captured_at_ms),
                                         field("has_screen_perm", &DesktopSnapshotResponse::has_screen_perm));
}

struct RemoteFSListRequest {
  std::optional<QString> path;
};
constexpr auto jsonDescriptor(support::json::Tag<RemoteFSListRequest>) {
  using namespace support::json;
  return record<RemoteFSListRequest>(field("path", &RemoteFSListRequest::path));
}
struct RemoteFSItem {
  QString name;
  QString path;
  bool is_dir = false;
  std::int64_t size_bytes = 0;
  std::int64_t modified_unix = 0;
  friend bool operator==(const RemoteFSItem&, const RemoteFSItem&) = default;
};
constexpr auto jsonDescriptor(support::json::Tag<RemoteFSItem>) {
  using namespace support::json;
  return record<RemoteFSItem>(field("name", &RemoteFSItem::name), field("path", &RemoteFSItem::path),
                              field("is_dir", &RemoteFSItem::is_dir), field("size_bytes", &RemoteFSItem::size_bytes),
                              field("modified_unix", &RemoteFSItem::modified_unix));
}
struct RemoteFSShortcut {
  QString title;
  QString path;
  friend bool operator==(const RemoteFSShortcut&, const RemoteFSShortcut&) = default;
};
constexpr auto jsonDescriptor(support::json::Tag<RemoteFSShortcut>) {
  using namespace support::json;
  return record<RemoteFSShortcut>(field("title", &RemoteFSShortcut::title), field("path", &RemoteFSShortcut::path));
}
struct RemoteFSListResponse {
  QString cwd;
  std::optional<QString> parent_path;
  std::vector<RemoteFSItem> items;
  std::vector<RemoteFSShortcut> shortcuts;
};
constexpr auto jsonDescriptor(support::json::Tag<RemoteFSListResponse>) {
  using namespace support::json;
  return record<RemoteFSListResponse>(
      field("cwd", &RemoteFSListResponse::cwd), field("parent_path", &RemoteFSListResponse::parent_path),
      field("items", &RemoteFSListResponse::items), field("shortcuts", &RemoteFSListResponse::shortcuts));
}
struct RemoteFSDownloadRequest {
  QString path;
};
constexpr auto jsonDescriptor(support::json::Tag<RemoteFSDownloadRequest>) {
  using namespace support::json;
  return record<RemoteFSDownloadRequest>(field("path", &RemoteFSDownloadRequest::path));
}
struct RemoteFSDownloadResponse {
  QString file_name;
  QByteArray data_base64;  // the Base64 text
  std::int64_t size_bytes = 0;
};
constexpr auto jsonDescriptor(support::json::Tag<RemoteFSDownloadResponse>) {
  using namespace support::json;
  return record<RemoteFSDownloadResponse>(field("file_name", &RemoteFSDownloadResponse::file_name),
                                          field("data_base64", &RemoteFSDownloadResponse::data_base64),
                                          field("size_bytes", &RemoteFSDownloadResponse::size_bytes));
}
struct RemoteFSMkdirRequest {
  QString dir_path;
  QString folder_name;
};
constexpr auto jsonDescriptor(support::json::Tag<RemoteFSMkdirRequest>) {
  using namespace support::json;
  return record<RemoteFSMkdirRequest>(field("dir_path", &RemoteFSMkdirRequest::dir_path),
                                      field("folder_name", &RemoteFSMkdirRequest::folder_name));
}

struct RemoteTerminalRequest {
  QString command;
  std::optional<QString> cwd;
};
constexpr auto jsonDescriptor(support::json::Tag<RemoteTerminalRequest>) {
  using namespace support::json;
  return record<RemoteTerminalRequest>(field("command", &RemoteTerminalRequest::command),
                                       field("cwd", &RemoteTerminalRequest::cwd));
}
struct RemoteTerminalResponse {
  QString stdout_text;  // "stdout"
  QString stderr_text;  // "stderr"
  std::int32_t exit_code = 0;
  QString cwd;
  std::int64_t duration_ms = 0;
};
constexpr auto jsonDescriptor(support::json::Tag<RemoteTerminalResponse>) {
  using namespace support::json;
  return record<RemoteTerminalResponse>(
      field("stdout", &RemoteTerminalResponse::stdout_text), field("stderr", &RemoteTerminalResponse::stderr_text),
      field("exit_code", &RemoteTerminalResponse::exit_code), field("cwd", &RemoteTerminalResponse::cwd),
      field("duration_ms", &RemoteTerminalResponse::duration_ms));
}

struct RemotePowerRequest {
  QString action;
};
constexpr auto jsonDescriptor(support::json::Tag<RemotePowerRequest>) {
  using namespace support::json;
  return record<RemotePowerRequest>(field("action", &RemotePowerRequest::action));
}
struct RemotePowerResponse {
  QString message;
};
constexpr auto jsonDescriptor(support::json::Tag<RemotePowerResponse>) {
  using namespace support::json;
  return record<RemotePowerResponse>(field("message", &RemotePowerResponse::message));
}

struct RemoteDiagInfoResponse {
  QString hostname;
  QString os_version;
  QString arch;
  std::int64_t uptime_sec = 0;
  bool screen_perm = false;
  bool accessibility_perm = false;
  std::optional<QString> active_caller;
  QString screen_size;
  friend bool operator==(const RemoteDiagInfoResponse&, const RemoteDiagInfoResponse&) = default;
};
constexpr auto jsonDescriptor(support::json::Tag<RemoteDiagInfoResponse>) {
  using namespace support::json;
  return record<RemoteDiagInfoResponse>(
      field("hostname", &RemoteDiagInfoResponse::hostname), field("os_version", &RemoteDiagInfoResponse::os_version),
      field("arch", &RemoteDiagInfoResponse::arch), field("uptime_sec", &RemoteDiagInfoResponse::uptime_sec),
      field("screen_perm", &RemoteDiagInfoResponse::screen_perm),
      field("accessibility_perm", &RemoteDiagInfoResponse::accessibility_perm),
      field("screen_size", &RemoteDiagInfoResponse::screen_size),
      field("active_caller", &RemoteDiagInfoResponse::active_caller));
}

struct RemoteDisplaySelectRequest {
  std::optional<std::uint32_t> display_id;
};
constexpr auto jsonDescriptor(support::json::Tag<RemoteDisplaySelectRequest>) {
  using namespace support::json;
  return record<RemoteDisplaySelectRequest>(field("display_id", &RemoteDisplaySelectRequest::display_id));
}
struct RemoteDisplayItem {
  std::uint32_t display_id = 0;
  std::int64_t index = 0;
  QString name;
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool is_main = false;
  bool is_active = false;
  friend bool operator==(const RemoteDisplayItem&, const RemoteDisplayItem&) = default;
  // "屏幕 " and the host's own number, with "（主屏）" on the main display.
  QString shortLabel() const;
  // The trimmed name, " · " and the size ("1512×982"); the size alone when the name is blank.
  QString detailSubtitle() const;
};
constexpr auto jsonDescriptor(support::json::Tag<RemoteDisplayItem>) {
  using namespace support::json;
  return record<RemoteDisplayItem>(
      field("display_id", &RemoteDisplayItem::display_id), field("index", &RemoteDisplayItem::index),
      field("name", &RemoteDisplayItem::name), field("width", &RemoteDisplayItem::width),
      field("height", &RemoteDisplayItem::height), field("is_main", &RemoteDisplayItem::is_main),
      field("is_active", &RemoteDisplayItem::is_active));
}
struct RemoteDisplayListResponse {
  std::vector<RemoteDisplayItem> displays;
  std::uint32_t active_display_id = 0;
  bool is_pinned = false;
};
constexpr auto jsonDescriptor(support::json::Tag<RemoteDisplayListResponse>) {
  using namespace support::json;
  return record<RemoteDisplayListResponse>(field("displays", &RemoteDisplayListResponse::displays),
                                           field("active_display_id", &RemoteDisplayListResponse::active_display_id),
                                           field("is_pinned", &RemoteDisplayListResponse::is_pinned));
}

struct RemoteWindowListRequest {
  bool include_thumbnails = false;
};
constexpr auto jsonDescriptor(support::json::Tag<RemoteWindowListRequest>) {
  using namespace support::json;
  return record<RemoteWindowListRequest>(field("include_thumbnails", &RemoteWindowListRequest::include_thumbnails));
}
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
  // The short label of a listed window: the application's name as it is, else the trimmed title, else "窗口".
  QString displayBadgeTitle() const;
};
constexpr auto jsonDescriptor(support::json::Tag<RemoteWindowItem>) {
  using namespace support::json;
  return record<RemoteWindowItem>(field("window_id", &RemoteWindowItem::window_id),
                                  field("pid", &RemoteWindowItem::pid), field("app_name", &RemoteWindowItem::app_name),
                                  field("window_title", &RemoteWindowItem::window_title),
                                  field("width", &RemoteWindowItem::width), field("height", &RemoteWindowItem::height),
                                  field("is_focused", &RemoteWindowItem::is_focused),
                                  field("thumbnail_jpeg_base64", &RemoteWindowItem::thumbnail_jpeg_base64));
}
struct RemoteWindowListResponse {
  bool is_portrait_fit_active = false;
  std::optional<std::uint32_t> active_window_id;
  QString active_app_name;
  std::vector<RemoteWindowItem> windows;
  std::optional<bool> is_screen_locked;
};
constexpr auto jsonDescriptor(support::json::Tag<RemoteWindowListResponse>) {
  using namespace support::json;
  return record<RemoteWindowListResponse>(
      field("is_portrait_fit_active", &RemoteWindowListResponse::is_portrait_fit_active),
      field("active_app_name", &RemoteWindowListResponse::active_app_name),
      field("windows", &RemoteWindowListResponse::windows),
      field("active_window_id", &RemoteWindowListResponse::active_window_id),
      field("is_screen_locked", &RemoteWindowListResponse::is_screen_locked));
}
struct RemoteWindowAdaptPortraitRequest {
  std::optional<std::uint32_t> window_id;
  double viewport_width_pt = 0;
  double viewport_height_pt = 0;
};
constexpr auto jsonDescriptor(support::json::Tag<RemoteWindowAdaptPortraitRequest>) {
  using namespace support::json;
  return record<RemoteWindowAdaptPortraitRequest>(
      field("viewport_width_pt", &RemoteWindowAdaptPortraitRequest::viewport_width_pt),
      field("viewport_height_pt", &RemoteWindowAdaptPortraitRequest::viewport_height_pt),
      field("window_id", &RemoteWindowAdaptPortraitRequest::window_id));
}
struct RemoteWindowFocusRequest {
  std::uint32_t window_id = 0;
  bool keep_portrait_fit = false;
  double viewport_width_pt = 0;
  double viewport_height_pt = 0;
};
constexpr auto jsonDescriptor(support::json::Tag<RemoteWindowFocusRequest>) {
  using namespace support::json;
  return record<RemoteWindowFocusRequest>(field("window_id", &RemoteWindowFocusRequest::window_id),
                                          field("keep_portrait_fit", &RemoteWindowFocusRequest::keep_portrait_fit),
                                          field("viewport_width_pt", &RemoteWindowFocusRequest::viewport_width_pt),
                                          field("viewport_height_pt", &RemoteWindowFocusRequest::viewport_height_pt));
}
struct RemoteWindowStateResponse {
  bool is_portrait_fit_active = false;
  std::optional<std::uint32_t> active_window_id;
  QString active_app_name;
  QString window_title;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::optional<bool> is_screen_locked;
  friend bool operator==(const RemoteWindowStateResponse&, const RemoteWindowStateResponse&) = default;
};
constexpr auto jsonDescriptor(support::json::Tag<RemoteWindowStateResponse>) {
  using namespace support::json;
  return record<RemoteWindowStateResponse>(
      field("is_portrait_fit_active", &RemoteWindowStateResponse::is_portrait_fit_active),
      field("active_app_name", &RemoteWindowStateResponse::active_app_name),
      field("window_title", &RemoteWindowStateResponse::window_title),
      field("width", &RemoteWindowStateResponse::width), field("height", &RemoteWindowStateResponse::height),
      field("active_window_id", &RemoteWindowStateResponse::active_window_id),
      field("is_screen_locked", &RemoteWindowStateResponse::is_screen_locked));
}

struct RemoteTaskWatchRequest {
  QString caller_device_id;
  QString task_title;
  std::optional<QString> app_hint;
};
constexpr auto jsonDescriptor(support::json::Tag<RemoteTaskWatchRequest>) {
  using namespace support::json;
  return record<RemoteTaskWatchRequest>(field("caller_device_id", &RemoteTaskWatchRequest::caller_device_id),
                                        field("task_title", &RemoteTaskWatchRequest::task_title),
                                        field("app_hint", &RemoteTaskWatchRequest::app_hint));
}
struct RemoteLiveActivityUpdatePayload {
  QString phase;
  QString app_name;
  QString task_title;
  QString status_text;
  friend bool operator==(const RemoteLiveActivityUpdatePayload&, const RemoteLiveActivityUpdatePayload&) = default;
};
constexpr auto jsonDescriptor(support::json::Tag<RemoteLiveActivityUpdatePayload>) {
  using namespace support::json;
  return record<RemoteLiveActivityUpdatePayload>(field("phase", &RemoteLiveActivityUpdatePayload::phase),
                                                 field("app_name", &RemoteLiveActivityUpdatePayload::app_name),
                                                 field("task_title", &RemoteLiveActivityUpdatePayload::task_title),
                                                 field("status_text", &RemoteLiveActivityUpdatePayload::status_text));
}
struct RemoteScreenLockStatePayload {
  bool locked = false;
};
constexpr auto jsonDescriptor(support::json::Tag<RemoteScreenLockStatePayload>) {
  using namespace support::json;
  return record<RemoteScreenLockStatePayload>(field("locked", &RemoteScreenLockStatePayload::locked));
}

struct RemoteFSChunkDownloadRequest {
  QString path;
  std::int64_t offset = 0;
  std::int64_t length = 0;
};
constexpr auto jsonDescriptor(support::json::Tag<RemoteFSChunkDownloadRequest>) {
  using namespace support::json;
  return record<RemoteFSChunkDownloadRequest>(field("path", &RemoteFSChunkDownloadRequest::path),
                                              field("offset", &RemoteFSChunkDownloadRequest::offset),
                                              field("length", &RemoteFSChunkDownloadRequest::length));
}
struct RemoteFSChunkDownloadResponse {
  QString file_name;
  std::int64_t total_bytes = 0;
  std::int64_t offset = 0;
  QByteArray data_base64;  // the Base64 text
  bool eof = false;
};
constexpr auto jsonDescriptor(support::json::Tag<RemoteFSChunkDownloadResponse>) {
  using namespace support::json;
  return record<RemoteFSChunkDownloadResponse>(field("file_name", &RemoteFSChunkDownloadResponse::file_name),
                                               field("total_bytes", &RemoteFSChunkDownloadResponse::total_bytes),
                                               field("offset", &RemoteFSChunkDownloadResponse::offset),
                                               field("data_base64", &RemoteFSChunkDownloadResponse::data_base64),
                                               field("eof", &RemoteFSChunkDownloadResponse::eof));
}
struct RemoteFSUploadRequest {
  QString dir_path;
  QString file_name;
  QByteArray data_base64;  // the Base64 text
};
constexpr auto jsonDescriptor(support::json::Tag<RemoteFSUploadRequest>) {
  using namespace support::json;
  return record<RemoteFSUploadRequest>(field("dir_path", &RemoteFSUploadRequest::dir_path),
                                       field("file_name", &RemoteFSUploadRequest::file_name),
                                       field("data_base64", &RemoteFSUploadRequest::data_base64));
}
struct RemoteFSChunkUploadRequest {
  QString transfer_id;
  QString dir_path;
  QString file_name;
  std::int64_t offset = 0;
  std::int64_t total_bytes = 0;
  QByteArray data_base64;  // the Base64 text
  bool is_final = false;
};
constexpr auto jsonDescriptor(support::json::Tag<RemoteFSChunkUploadRequest>) {
  using namespace support::json;
  return record<RemoteFSChunkUploadRequest>(field("transfer_id", &RemoteFSChunkUploadRequest::transfer_id),
                                            field("dir_path", &RemoteFSChunkUploadRequest::dir_path),
                                            field("file_name", &RemoteFSChunkUploadRequest::file_name),
                                            field("offset", &RemoteFSChunkUploadRequest::offset),
                                            field("total_bytes", &RemoteFSChunkUploadRequest::total_bytes),
                                            field("data_base64", &RemoteFSChunkUploadRequest::data_base64),
                                            field("is_final", &RemoteFSChunkUploadRequest::is_final));
}
struct RemoteFSUploadResponse {
  QString saved_path;
  std::int64_t size_bytes = 0;
};
constexpr auto jsonDescriptor(support::json::Tag<RemoteFSUploadResponse>) {
  using namespace support::json;
  return record<RemoteFSUploadResponse>(field("saved_path", &RemoteFSUploadResponse::saved_path),
                                        field("size_bytes", &RemoteFSUploadResponse::size_bytes));
}

}  // namespace zv::app::peer_rpc

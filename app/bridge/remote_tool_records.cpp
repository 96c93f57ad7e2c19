#include "app/bridge/remote_tool_records.hpp"

#include <array>
#include <utility>

#include <QDateTime>

#include <boost/json/array.hpp>

#include "app/bridge/time_texts.hpp"
#include "app/bridge/user_texts.hpp"
#include "app/support/json.hpp"

namespace zv::app::bridge {

using support::json::ObjectReader;
using support::json::putOptional;
using support::json::toJsonString;
using support::json::view;

namespace {
struct KindRow {
  ZVQuickToolKind kind;
  const char* raw;
  const char* title;
};
constexpr std::array<KindRow, 7> kKinds{{
    {ZVQuickToolKind::fileTransfer, "file_transfer", "文件传输"},
    {ZVQuickToolKind::viewOnly, "view_only", "观看模式"},
    {ZVQuickToolKind::terminal, "terminal", "终端"},
    {ZVQuickToolKind::lockScreen, "lock_screen", "锁屏"},
    {ZVQuickToolKind::sleep, "sleep", "睡眠"},
    {ZVQuickToolKind::restart, "restart", "重启"},
    {ZVQuickToolKind::shutdown, "shutdown", "关机"},
}};
const KindRow& row(ZVQuickToolKind kind) { return kKinds[static_cast<std::size_t>(kind)]; }
}  // namespace

QString rawValue(ZVQuickToolKind kind) { return QString::fromUtf8(row(kind).raw); }
QString title(ZVQuickToolKind kind) { return QString::fromUtf8(row(kind).title); }

std::optional<ZVQuickToolKind> quickToolKindFromRaw(const QString& raw) {
  for (const auto& r : kKinds) {
    if (raw == QLatin1String(r.raw)) return r.kind;
  }
  return std::nullopt;
}

const std::vector<ZVQuickToolKind>& allQuickToolKinds() {
  static const std::vector<ZVQuickToolKind> kinds = [] {
    std::vector<ZVQuickToolKind> out;
    for (const auto& r : kKinds) out.push_back(r.kind);
    return out;
  }();
  return kinds;
}

std::optional<DesktopSnapshotResponse> DesktopSnapshotResponse::fromJson(const boost::json::value& v) {
  ObjectReader r(v);
  DesktopSnapshotResponse d{r.required<QString>("jpeg_base64"), r.required<std::int64_t>("width"),
                            r.required<std::int64_t>("height"), r.required<std::int64_t>("captured_at_ms"),
                            r.required<bool>("has_screen_perm")};
  return r.result(std::move(d));
}

boost::json::object RemoteFSListRequest::toJson() const {
  boost::json::object o;
  putOptional(o, "path", path);
  return o;
}

std::optional<RemoteFSItem> RemoteFSItem::fromJson(const boost::json::value& v) {
  ObjectReader r(v);
  RemoteFSItem d{r.required<QString>("name"), r.required<QString>("path"), r.required<bool>("is_dir"),
                 r.required<std::int64_t>("size_bytes"), r.required<std::int64_t>("modified_unix")};
  return r.result(std::move(d));
}

std::optional<RemoteFSShortcut> RemoteFSShortcut::fromJson(const boost::json::value& v) {
  ObjectReader r(v);
  RemoteFSShortcut d{r.required<QString>("title"), r.required<QString>("path")};
  return r.result(std::move(d));
}

std::optional<RemoteFSListResponse> RemoteFSListResponse::fromJson(const boost::json::value& v) {
  ObjectReader r(v);
  RemoteFSListResponse d{r.required<QString>("cwd"), r.optional<QString>("parent_path"),
                         r.required<std::vector<RemoteFSItem>>("items"),
                         r.required<std::vector<RemoteFSShortcut>>("shortcuts")};
  return r.result(std::move(d));
}

boost::json::object RemoteFSMkdirRequest::toJson() const {
  return {{"dir_path", toJsonString(dir_path)}, {"folder_name", toJsonString(folder_name)}};
}

boost::json::object RemoteTerminalRequest::toJson() const {
  boost::json::object o{{"command", toJsonString(command)}};
  putOptional(o, "cwd", cwd);
  return o;
}

std::optional<RemoteTerminalResponse> RemoteTerminalResponse::fromJson(const boost::json::value& v) {
  ObjectReader r(v);
  RemoteTerminalResponse d{r.required<QString>("stdout"), r.required<QString>("stderr"),
                           r.required<std::int32_t>("exit_code"), r.required<QString>("cwd"),
                           r.required<std::int64_t>("duration_ms")};
  return r.result(std::move(d));
}

boost::json::object RemotePowerRequest::toJson() const { return {{"action", toJsonString(action)}}; }

std::optional<RemotePowerResponse> RemotePowerResponse::fromJson(const boost::json::value& v) {
  ObjectReader r(v);
  RemotePowerResponse d{r.required<QString>("message")};
  return r.result(std::move(d));
}

std::optional<RemoteDiagInfoResponse> RemoteDiagInfoResponse::fromJson(const boost::json::value& v) {
  ObjectReader r(v);
  RemoteDiagInfoResponse d{r.required<QString>("hostname"),     r.required<QString>("os_version"),
                           r.required<QString>("arch"),         r.required<std::int64_t>("uptime_sec"),
                           r.required<bool>("screen_perm"),     r.required<bool>("accessibility_perm"),
                           r.optional<QString>("active_caller"), r.required<QString>("screen_size")};
  return r.result(std::move(d));
}

boost::json::object RemoteDisplaySelectRequest::toJson() const {
  boost::json::object o;
  putOptional(o, "display_id", display_id);
  return o;
}

std::optional<RemoteDisplaySelectRequest> RemoteDisplaySelectRequest::fromJson(const boost::json::value& v) {
  ObjectReader r(v);
  RemoteDisplaySelectRequest d{r.optional<std::uint32_t>("display_id")};
  return r.result(std::move(d));
}

boost::json::object RemoteDisplayItem::toJson() const {
  return {{"display_id", display_id}, {"index", index},   {"name", toJsonString(name)}, {"width", width},
          {"height", height},         {"is_main", is_main}, {"is_active", is_active}};
}

boost::json::object RemoteDisplayListResponse::toJson() const {
  boost::json::array items;
  for (const auto& d : displays) items.push_back(d.toJson());
  return {{"displays", std::move(items)}, {"active_display_id", active_display_id}, {"is_pinned", is_pinned}};
}

std::optional<RemoteDisplayItem> RemoteDisplayItem::fromJson(const boost::json::value& v) {
  ObjectReader r(v);
  RemoteDisplayItem d{r.required<std::uint32_t>("display_id"), r.required<std::int64_t>("index"),
                      r.required<QString>("name"),             r.required<std::int64_t>("width"),
                      r.required<std::int64_t>("height"),      r.required<bool>("is_main"),
                      r.required<bool>("is_active")};
  return r.result(std::move(d));
}

QString RemoteDisplayItem::shortLabel() const {
  QString label = QStringLiteral("屏幕 ") + QString::number(index);
  if (is_main) label += QStringLiteral("（主屏）");
  return label;
}

QString RemoteDisplayItem::detailSubtitle() const {
  const QString size = QString::number(width) + QStringLiteral("×") + QString::number(height);
  const QString trimmed = name.trimmed();
  return trimmed.isEmpty() ? size : trimmed + QStringLiteral(" · ") + size;
}

std::optional<RemoteDisplayListResponse> RemoteDisplayListResponse::fromJson(const boost::json::value& v) {
  ObjectReader r(v);
  RemoteDisplayListResponse d{r.required<std::vector<RemoteDisplayItem>>("displays"),
                              r.required<std::uint32_t>("active_display_id"), r.required<bool>("is_pinned")};
  return r.result(std::move(d));
}

boost::json::object RemoteWindowListRequest::toJson() const { return {{"include_thumbnails", include_thumbnails}}; }

boost::json::object RemoteWindowItem::toJson() const {
  return {{"window_id", window_id},
          {"pid", pid},
          {"app_name", toJsonString(app_name)},
          {"window_title", toJsonString(window_title)},
          {"width", width},
          {"height", height},
          {"is_focused", is_focused},
          {"thumbnail_jpeg_base64", toJsonString(thumbnail_jpeg_base64)}};
}

std::optional<RemoteWindowItem> RemoteWindowItem::fromJson(const boost::json::value& v) {
  ObjectReader r(v);
  RemoteWindowItem d{r.required<std::uint32_t>("window_id"), r.required<std::int32_t>("pid"),
                     r.required<QString>("app_name"),        r.required<QString>("window_title"),
                     r.required<std::int64_t>("width"),      r.required<std::int64_t>("height"),
                     r.required<bool>("is_focused"),         r.required<QString>("thumbnail_jpeg_base64")};
  return r.result(std::move(d));
}

boost::json::object RemoteWindowListResponse::toJson() const {
  boost::json::array items;
  for (const auto& w : windows) items.push_back(w.toJson());
  boost::json::object o{{"is_portrait_fit_active", is_portrait_fit_active},
                        {"active_app_name", toJsonString(active_app_name)},
                        {"windows", std::move(items)}};
  putOptional(o, "active_window_id", active_window_id);
  putOptional(o, "is_screen_locked", is_screen_locked);
  return o;
}

std::optional<RemoteWindowListResponse> RemoteWindowListResponse::fromJson(const boost::json::value& v) {
  ObjectReader r(v);
  RemoteWindowListResponse d{r.required<bool>("is_portrait_fit_active"), r.optional<std::uint32_t>("active_window_id"),
                             r.required<QString>("active_app_name"),
                             r.required<std::vector<RemoteWindowItem>>("windows"),
                             r.optional<bool>("is_screen_locked")};
  return r.result(std::move(d));
}

boost::json::object RemoteWindowAdaptPortraitRequest::toJson() const {
  boost::json::object o{{"viewport_width_pt", viewport_width_pt}, {"viewport_height_pt", viewport_height_pt}};
  putOptional(o, "window_id", window_id);
  return o;
}

std::optional<RemoteWindowAdaptPortraitRequest> RemoteWindowAdaptPortraitRequest::fromJson(
    const boost::json::value& v) {
  ObjectReader r(v);
  RemoteWindowAdaptPortraitRequest d{r.optional<std::uint32_t>("window_id"), r.required<double>("viewport_width_pt"),
                                     r.required<double>("viewport_height_pt")};
  return r.result(std::move(d));
}

boost::json::object RemoteWindowFocusRequest::toJson() const {
  return {{"window_id", window_id},
          {"keep_portrait_fit", keep_portrait_fit},
          {"viewport_width_pt", viewport_width_pt},
          {"viewport_height_pt", viewport_height_pt}};
}

std::optional<RemoteWindowFocusRequest> RemoteWindowFocusRequest::fromJson(const boost::json::value& v) {
  ObjectReader r(v);
  RemoteWindowFocusRequest d{r.required<std::uint32_t>("window_id"), r.required<bool>("keep_portrait_fit"),
                             r.required<double>("viewport_width_pt"), r.required<double>("viewport_height_pt")};
  return r.result(std::move(d));
}

boost::json::object RemoteWindowStateResponse::toJson() const {
  boost::json::object o{{"is_portrait_fit_active", is_portrait_fit_active},
                        {"active_app_name", toJsonString(active_app_name)},
                        {"window_title", toJsonString(window_title)},
                        {"width", width},
                        {"height", height}};
  putOptional(o, "active_window_id", active_window_id);
  putOptional(o, "is_screen_locked", is_screen_locked);
  return o;
}

std::optional<RemoteWindowStateResponse> RemoteWindowStateResponse::fromJson(const boost::json::value& v) {
  ObjectReader r(v);
  RemoteWindowStateResponse d{r.required<bool>("is_portrait_fit_active"),
                              r.optional<std::uint32_t>("active_window_id"),
                              r.required<QString>("active_app_name"),
                              r.required<QString>("window_title"),
                              r.required<std::int64_t>("width"),
                              r.required<std::int64_t>("height"),
                              r.optional<bool>("is_screen_locked")};
  return r.result(std::move(d));
}

boost::json::object RemoteTaskWatchRequest::toJson() const {
  boost::json::object o{{"caller_device_id", toJsonString(caller_device_id)}, {"task_title", toJsonString(task_title)}};
  putOptional(o, "app_hint", app_hint);
  return o;
}

boost::json::object RemoteLiveActivityUpdatePayload::toJson() const {
  return {{"phase", toJsonString(phase)},
          {"app_name", toJsonString(app_name)},
          {"task_title", toJsonString(task_title)},
          {"status_text", toJsonString(status_text)}};
}

std::optional<RemoteLiveActivityUpdatePayload> RemoteLiveActivityUpdatePayload::fromJson(const boost::json::value& v) {
  ObjectReader r(v);
  RemoteLiveActivityUpdatePayload d{r.required<QString>("phase"), r.required<QString>("app_name"),
                                    r.required<QString>("task_title"), r.required<QString>("status_text")};
  return r.result(std::move(d));
}

boost::json::object RemoteScreenLockStatePayload::toJson() const { return {{"locked", locked}}; }

std::optional<RemoteScreenLockStatePayload> RemoteScreenLockStatePayload::fromJson(const boost::json::value& v) {
  ObjectReader r(v);
  RemoteScreenLockStatePayload d{r.required<bool>("locked")};
  return r.result(d);
}

boost::json::object RemoteFSChunkDownloadRequest::toJson() const {
  return {{"path", toJsonString(path)}, {"offset", offset}, {"length", length}};
}

std::optional<RemoteFSChunkDownloadRequest> RemoteFSChunkDownloadRequest::fromJson(const boost::json::value& v) {
  ObjectReader r(v);
  RemoteFSChunkDownloadRequest d{r.required<QString>("path"), r.required<std::int64_t>("offset"),
                                 r.required<std::int64_t>("length")};
  return r.result(std::move(d));
}

boost::json::object RemoteFSChunkDownloadResponse::toJson() const {
  return {{"file_name", toJsonString(file_name)}, {"total_bytes", total_bytes}, {"offset", offset},
          {"data_base64", view(data_base64)}, {"eof", eof}};
}

std::optional<RemoteFSChunkDownloadResponse> RemoteFSChunkDownloadResponse::fromJson(const boost::json::value& v) {
  ObjectReader r(v);
  RemoteFSChunkDownloadResponse d{r.required<QString>("file_name"), r.required<std::int64_t>("total_bytes"),
                                  r.required<std::int64_t>("offset"), r.required<QByteArray>("data_base64"),
                                  r.required<bool>("eof")};
  return r.result(std::move(d));
}

boost::json::object RemoteFSUploadRequest::toJson() const {
  return {{"dir_path", toJsonString(dir_path)}, {"file_name", toJsonString(file_name)},
          {"data_base64", view(data_base64)}};
}

std::optional<RemoteFSUploadRequest> RemoteFSUploadRequest::fromJson(const boost::json::value& v) {
  ObjectReader r(v);
  RemoteFSUploadRequest d{r.required<QString>("dir_path"), r.required<QString>("file_name"),
                          r.required<QByteArray>("data_base64")};
  return r.result(std::move(d));
}

boost::json::object RemoteFSChunkUploadRequest::toJson() const {
  return {{"transfer_id", toJsonString(transfer_id)}, {"dir_path", toJsonString(dir_path)},
          {"file_name", toJsonString(file_name)},     {"offset", offset},
          {"total_bytes", total_bytes},              {"data_base64", view(data_base64)},
          {"is_final", is_final}};
}

std::optional<RemoteFSChunkUploadRequest> RemoteFSChunkUploadRequest::fromJson(const boost::json::value& v) {
  ObjectReader r(v);
  RemoteFSChunkUploadRequest d{r.required<QString>("transfer_id"), r.required<QString>("dir_path"),
                               r.required<QString>("file_name"),   r.required<std::int64_t>("offset"),
                               r.required<std::int64_t>("total_bytes"), r.required<QByteArray>("data_base64"),
                               r.required<bool>("is_final")};
  return r.result(std::move(d));
}

boost::json::object RemoteFSUploadResponse::toJson() const {
  return {{"saved_path", toJsonString(saved_path)}, {"size_bytes", size_bytes}};
}

std::optional<RemoteFSUploadResponse> RemoteFSUploadResponse::fromJson(const boost::json::value& v) {
  ObjectReader r(v);
  RemoteFSUploadResponse d{r.required<QString>("saved_path"), r.required<std::int64_t>("size_bytes")};
  return r.result(std::move(d));
}

boost::json::object DesktopSnapshotResponse::toJson() const {
  return {{"jpeg_base64", toJsonString(jpeg_base64)}, {"width", width},
          {"height", height},                          {"captured_at_ms", captured_at_ms},
          {"has_screen_perm", has_screen_perm}};
}

std::optional<RemoteFSListRequest> RemoteFSListRequest::fromJson(const boost::json::value& v) {
  ObjectReader r(v);
  RemoteFSListRequest d{r.optional<QString>("path")};
  return r.result(std::move(d));
}

boost::json::object RemoteFSItem::toJson() const {
  return {{"name", toJsonString(name)}, {"path", toJsonString(path)}, {"is_dir", is_dir},
          {"size_bytes", size_bytes},   {"modified_unix", modified_unix}};
}

QString RemoteFSItem::subtitleText() const {
  if (is_dir) return QStringLiteral("文件夹");
  QString text = fileByteCountText(size_bytes);
  if (modified_unix >= 1) {
    text += QStringLiteral(" · ") +
            ZVFastDateFormatter::shortMonthDayTime(QDateTime::fromSecsSinceEpoch(modified_unix, Qt::UTC));
  }
  return text;
}

boost::json::object RemoteFSShortcut::toJson() const {
  return {{"title", toJsonString(title)}, {"path", toJsonString(path)}};
}

boost::json::object RemoteFSListResponse::toJson() const {
  boost::json::object o{{"cwd", toJsonString(cwd)}};
  putOptional(o, "parent_path", parent_path);
  boost::json::array itemArray;
  itemArray.reserve(items.size());
  for (const auto& i : items) itemArray.push_back(i.toJson());
  boost::json::array shortcutArray;
  for (const auto& c : shortcuts) shortcutArray.push_back(c.toJson());
  o["items"] = std::move(itemArray);
  o["shortcuts"] = std::move(shortcutArray);
  return o;
}

boost::json::object RemoteFSDownloadRequest::toJson() const { return {{"path", toJsonString(path)}}; }

std::optional<RemoteFSDownloadRequest> RemoteFSDownloadRequest::fromJson(const boost::json::value& v) {
  ObjectReader r(v);
  RemoteFSDownloadRequest d{r.required<QString>("path")};
  return r.result(std::move(d));
}

boost::json::object RemoteFSDownloadResponse::toJson() const {
  return {{"file_name", toJsonString(file_name)}, {"data_base64", view(data_base64)},
          {"size_bytes", size_bytes}};
}

std::optional<RemoteFSDownloadResponse> RemoteFSDownloadResponse::fromJson(const boost::json::value& v) {
  ObjectReader r(v);
  RemoteFSDownloadResponse d{r.required<QString>("file_name"), r.required<QByteArray>("data_base64"),
                             r.required<std::int64_t>("size_bytes")};
  return r.result(std::move(d));
}

std::optional<RemoteFSMkdirRequest> RemoteFSMkdirRequest::fromJson(const boost::json::value& v) {
  ObjectReader r(v);
  RemoteFSMkdirRequest d{r.required<QString>("dir_path"), r.required<QString>("folder_name")};
  return r.result(std::move(d));
}

std::optional<RemoteTerminalRequest> RemoteTerminalRequest::fromJson(const boost::json::value& v) {
  ObjectReader r(v);
  RemoteTerminalRequest d{r.required<QString>("command"), r.optional<QString>("cwd")};
  return r.result(std::move(d));
}

boost::json::object RemoteTerminalResponse::toJson() const {
  return {{"stdout", toJsonString(stdout_text)}, {"stderr", toJsonString(stderr_text)}, {"exit_code", exit_code},
          {"cwd", toJsonString(cwd)},            {"duration_ms", duration_ms}};
}

std::optional<RemotePowerRequest> RemotePowerRequest::fromJson(const boost::json::value& v) {
  ObjectReader r(v);
  RemotePowerRequest d{r.required<QString>("action")};
  return r.result(std::move(d));
}

boost::json::object RemotePowerResponse::toJson() const { return {{"message", toJsonString(message)}}; }

boost::json::object RemoteDiagInfoResponse::toJson() const {
  boost::json::object o{{"hostname", toJsonString(hostname)},
                        {"os_version", toJsonString(os_version)},
                        {"arch", toJsonString(arch)},
                        {"uptime_sec", uptime_sec},
                        {"screen_perm", screen_perm},
                        {"accessibility_perm", accessibility_perm},
                        {"screen_size", toJsonString(screen_size)}};
  putOptional(o, "active_caller", active_caller);
  return o;
}

std::optional<RemoteWindowListRequest> RemoteWindowListRequest::fromJson(const boost::json::value& v) {
  ObjectReader r(v);
  RemoteWindowListRequest d{r.required<bool>("include_thumbnails")};
  return r.result(std::move(d));
}

QString RemoteWindowItem::displayBadgeTitle() const {
  if (!app_name.isEmpty()) return app_name;
  const QString title = window_title.trimmed();
  return title.isEmpty() ? QStringLiteral("窗口") : title;
}

std::optional<RemoteTaskWatchRequest> RemoteTaskWatchRequest::fromJson(const boost::json::value& v) {
  ObjectReader r(v);
  RemoteTaskWatchRequest d{r.required<QString>("caller_device_id"), r.required<QString>("task_title"),
                           r.optional<QString>("app_hint")};
  return r.result(std::move(d));
}

}  // namespace zv::app::bridge

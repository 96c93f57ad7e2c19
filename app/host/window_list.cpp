#include "app/host/window_list.hpp"

#include <algorithm>

namespace zv::app::host {
namespace {

// Smaller windows are panels and tool windows, not something to stream.
constexpr int kMinWidth = 180;
constexpr int kMinHeight = 130;
// Of the frontmost application's windows, the first this large is its main one.
constexpr int kMainWidth = 260;
constexpr int kMainHeight = 200;

bool qualifies(const platform::CaptureWindow& w, std::int32_t ownPid, const std::set<std::uint32_t>& excluded) {
  return w.onScreen && w.pid > 0 && w.pid != ownPid && !w.ownerName.empty() && w.frame.width >= kMinWidth &&
         w.frame.height >= kMinHeight && !excluded.contains(w.windowId);
}

bridge::RemoteWindowItem itemOf(const platform::CaptureWindow& w, bool focused) {
  return {w.windowId, w.pid,          QString::fromStdString(w.ownerName), QString::fromStdString(w.title).trimmed(),
          w.frame.width, w.frame.height, focused,                            QString()};
}

}  // namespace

bridge::RemoteWindowListResponse listWindows(const std::vector<platform::CaptureWindow>& windows,
                                             std::int32_t frontmostPid, std::int32_t ownPid,
                                             const std::set<std::uint32_t>& excluded) {
  std::vector<const platform::CaptureWindow*> list, frontList;
  std::set<std::int32_t> seen;
  QString frontmostName;
  for (const auto& w : windows) {
    if (w.pid == frontmostPid && frontmostName.isEmpty()) frontmostName = QString::fromStdString(w.ownerName);
    if (!qualifies(w, ownPid, excluded)) continue;
    if (w.pid == frontmostPid) {
      frontList.push_back(&w);
    } else if (seen.insert(w.pid).second) {
      list.push_back(&w);
    }
  }
  if (!frontList.empty()) {
    const auto main = std::find_if(frontList.begin(), frontList.end(), [](const platform::CaptureWindow* w) {
      return w->frame.width >= kMainWidth && w->frame.height >= kMainHeight;
    });
    list.insert(list.begin(), main != frontList.end() ? *main : frontList.front());
  }
  if (list.size() > kMaxListedWindows) list.resize(kMaxListedWindows);

  bridge::RemoteWindowListResponse reply;
  for (std::size_t k = 0; k < list.size(); ++k) reply.windows.push_back(itemOf(*list[k], k == 0));
  if (!reply.windows.empty()) {
    reply.active_window_id = reply.windows.front().window_id;
    reply.active_app_name = reply.windows.front().app_name;
  } else {
    reply.active_app_name = frontmostName.isEmpty() ? QStringLiteral("桌面") : frontmostName;
  }
  return reply;
}

std::optional<bridge::RemoteWindowItem> windowItem(const std::vector<platform::CaptureWindow>& windows,
                                                   std::uint32_t windowId, std::int32_t ownPid,
                                                   const std::set<std::uint32_t>& excluded) {
  for (const auto& w : windows) {
    if (w.windowId == windowId && qualifies(w, ownPid, excluded)) return itemOf(w, false);
  }
  return std::nullopt;
}

}  // namespace zv::app::host

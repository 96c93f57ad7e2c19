#pragma once
// The window list the peer picks a window from ("window.list"): the front-most qualifying window of every
// application on screen, the frontmost application's first, at most 12. Without single-window mode; the host's
// own windows and the ones it is told to leave out never appear.
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "app/bridge/remote_tool_records.hpp"
#include "app/platform/screen_capture/screen_capture.hpp"

namespace zv::app::host {

// windows: the desktop's on-screen windows, top-most first. frontmostPid: the application of the active window
// (0: none). ownPid: this process.
bridge::RemoteWindowListResponse listWindows(const std::vector<platform::CaptureWindow>& windows,
                                             std::int32_t frontmostPid, std::int32_t ownPid,
                                             const std::set<std::uint32_t>& excluded);

// One on-screen window as a list item (not focused), when it is one the list could show.
std::optional<bridge::RemoteWindowItem> windowItem(const std::vector<platform::CaptureWindow>& windows,
                                                   std::uint32_t windowId, std::int32_t ownPid,
                                                   const std::set<std::uint32_t>& excluded);

inline constexpr std::size_t kMaxListedWindows = 12;

}  // namespace zv::app::host

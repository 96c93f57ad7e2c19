#pragma once
// Which displays the host lists and in what order, and the display list the viewer asks for.
//
// Order: left to right, then top to bottom within a column, then by id, where edges within 24 pixels of each
// other count as aligned. Comparing two displays' edges pairwise with that slack is not a strict weak ordering
// (a chain of displays 20 pixels apart each would be "equal" to its neighbours but not to each other), so each
// display gets derived keys first: its column is the left edge of the first display of its group (displays
// taken by left edge, a new group starting more than 24 pixels right of the group's first), its row likewise by
// top edge within the column; the displays are then sorted by (column, row, id).
#include <cstdint>
#include <optional>
#include <vector>

#include "app/peer_rpc/peer_rpc_records.hpp"
#include "app/platform/screen_capture/screen_capture.hpp"

namespace zv::app::host {

inline constexpr int kDisplayEdgeSlack = 24;

std::vector<platform::CaptureDisplay> sortedDisplays(std::vector<platform::CaptureDisplay> displays);

// A pinned display is usable while it is listed and larger than 10 x 10.
bool isUsableDisplay(const std::vector<platform::CaptureDisplay>& displays, std::uint32_t id);

// The display list for the displays of a query (none when it failed). currentId is the display streamed last
// (0: the main display); mainDisplay is the main display as last seen, for the answer when the query failed or
// listed nothing.
peer_rpc::RemoteDisplayListResponse buildDisplayList(const std::optional<std::vector<platform::CaptureDisplay>>& listed,
                                                     std::uint32_t currentId,
                                                     const std::optional<platform::CaptureDisplay>& mainDisplay,
                                                     bool isPinned);

}  // namespace zv::app::host

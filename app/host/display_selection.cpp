#include "app/host/display_selection.hpp"

#include <algorithm>
#include <map>
#include <tuple>

namespace zv::app::host {
namespace {

// The group key of each value: the first value of its group, values sorted, a new group starting more than the
// slack above the group's first value.
std::map<int, int> groupKeys(std::vector<int> values) {
  std::sort(values.begin(), values.end());
  std::map<int, int> keys;
  std::optional<int> start;
  for (int v : values) {
    if (!start || v - *start > kDisplayEdgeSlack) start = v;
    keys.emplace(v, *start);
  }
  return keys;
}

}  // namespace

std::vector<platform::CaptureDisplay> sortedDisplays(std::vector<platform::CaptureDisplay> displays) {
  std::vector<int> lefts;
  for (const auto& d : displays) lefts.push_back(d.frame.x);
  const auto columns = groupKeys(lefts);
  std::map<int, std::vector<int>> topsByColumn;
  for (const auto& d : displays) topsByColumn[columns.at(d.frame.x)].push_back(d.frame.y);
  std::map<int, std::map<int, int>> rowsByColumn;
  for (auto& [column, tops] : topsByColumn) rowsByColumn[column] = groupKeys(tops);

  const auto key = [&](const platform::CaptureDisplay& d) {
    const int column = columns.at(d.frame.x);
    return std::tuple{column, rowsByColumn.at(column).at(d.frame.y), d.displayId};
  };
  std::sort(displays.begin(), displays.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
  return displays;
}

bool isUsableDisplay(const std::vector<platform::CaptureDisplay>& displays, std::uint32_t id) {
  return std::any_of(displays.begin(), displays.end(), [&](const platform::CaptureDisplay& d) {
    return d.displayId == id && d.frame.width > 10 && d.frame.height > 10;
  });
}

peer_rpc::RemoteDisplayListResponse buildDisplayList(const std::optional<std::vector<platform::CaptureDisplay>>& listed,
                                                     std::uint32_t currentId,
                                                     const std::optional<platform::CaptureDisplay>& mainDisplay,
                                                     bool isPinned) {
  peer_rpc::RemoteDisplayListResponse response;
  response.is_pinned = isPinned;
  const std::uint32_t mainId = mainDisplay ? mainDisplay->displayId : 0;
  if (!listed || listed->empty()) {
    // The main display alone, as last seen.
    peer_rpc::RemoteDisplayItem item;
    item.display_id = mainId;
    item.index = 1;
    item.name = mainDisplay && !mainDisplay->name.empty() ? QString::fromStdString(mainDisplay->name)
                                                          : QStringLiteral("主显示器");
    item.width = std::max(mainDisplay ? mainDisplay->frame.width : 0, 1);
    item.height = std::max(mainDisplay ? mainDisplay->frame.height : 0, 1);
    item.is_main = true;
    item.is_active = true;
    response.displays.push_back(item);
    response.active_display_id = mainId;
    return response;
  }
  const auto sorted = sortedDisplays(*listed);
  const std::uint32_t wanted = currentId != 0 ? currentId : mainId;
  const auto byId = [&](std::uint32_t id) {
    return std::find_if(sorted.begin(), sorted.end(), [&](const auto& d) { return d.displayId == id; });
  };
  auto active = byId(wanted);
  if (active == sorted.end()) active = byId(mainId);
  if (active == sorted.end()) active = sorted.begin();
  response.active_display_id = active->displayId;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    const auto& d = sorted[i];
    peer_rpc::RemoteDisplayItem item;
    item.display_id = d.displayId;
    item.index = static_cast<std::int64_t>(i + 1);
    item.name = QString::fromStdString(d.name).trimmed();
    if (item.name.isEmpty()) item.name = QStringLiteral("显示器 ") + QString::number(item.index);
    item.width = d.frame.width;
    item.height = d.frame.height;
    item.is_main = d.displayId == mainId;
    item.is_active = d.displayId == response.active_display_id;
    response.displays.push_back(item);
  }
  return response;
}

}  // namespace zv::app::host

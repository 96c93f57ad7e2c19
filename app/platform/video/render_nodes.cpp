#include "app/platform/video/render_nodes.hpp"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

namespace zv::app::platform {

std::string firstRenderNode(const std::string& dir, const std::function<bool(const std::string& node)>& accepts) {
  std::vector<std::pair<unsigned long, std::string>> nodes;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    constexpr std::string_view prefix = "renderD";
    if (!name.starts_with(prefix) || name.size() == prefix.size() ||
        !std::all_of(name.begin() + prefix.size(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    nodes.emplace_back(std::stoul(name.substr(prefix.size())), entry.path().string());
  }
  std::sort(nodes.begin(), nodes.end());
  for (const auto& [number, path] : nodes) {
    if (accepts(path)) return path;
  }
  return {};
}

}  // namespace zv::app::platform

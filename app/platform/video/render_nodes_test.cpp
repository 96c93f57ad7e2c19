// The choice of a render node for hardware video coding.
#include "app/platform/video/render_nodes.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

namespace zv::app::platform {
namespace {

TEST(RenderNodes, TheFirstNodeByNumberThatTheProbeAcceptsElseNone) {
  const auto dir = std::filesystem::temp_directory_path() / ("zv-dri-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const char* name : {"renderD129", "card0", "renderD130", "renderD128", "renderDx", "renderD"})
    std::ofstream(dir / name) << "";
  std::vector<std::string> asked;
  const auto node = firstRenderNode(dir.string(), [&](const std::string& path) {
    asked.push_back(std::filesystem::path(path).filename().string());
    return path.ends_with("renderD129") || path.ends_with("renderD130");
  });
  EXPECT_EQ(node, (dir / "renderD129").string());
  EXPECT_EQ(asked, (std::vector<std::string>{"renderD128", "renderD129"})) << "in order, and no other file";
  EXPECT_EQ(firstRenderNode(dir.string(), [](const std::string&) { return false; }), "");
  EXPECT_EQ(firstRenderNode((dir / "absent").string(), [](const std::string&) { return true; }), "");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zv::app::platform

#pragma once
// For tests whose windows need the X platform from the start (the test programs' application object is made on
// the offscreen platform): the test runs itself again on an Xvfb display of its own, with the X platform.
#include <optional>
#include <string>

namespace zv::app::client_view::ui::testing {

struct OwnDisplayRun {
  int exitCode = -1;
  std::string output;
};

// In the first run: starts an Xvfb of width x height, runs this program again on it with the gtest filter, waits
// up to limitMs for it, and returns what it did. In the run on the display: none (the test goes on).
std::optional<OwnDisplayRun> runOnOwnDisplay(const std::string& filter, int width, int height, int limitMs);

}  // namespace zv::app::client_view::ui::testing

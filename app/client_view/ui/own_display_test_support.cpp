#include "app/client_view/ui/own_display_test_support.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "app/platform/testing/child_process_test_support.hpp"
#include "app/platform/testing/xvfb_test_support.hpp"

namespace zv::app::client_view::ui::testing {
namespace {

constexpr const char* kMark = "ZV_TEST_ON_OWN_DISPLAY";

}  // namespace

std::optional<OwnDisplayRun> runOnOwnDisplay(const std::string& filter, int width, int height, int limitMs) {
  if (std::getenv(kMark)) return std::nullopt;
  OwnDisplayRun run;
  platform::testing::XvfbServer desktop(width, height);
  if (!desktop.ready()) {
    run.output = "Xvfb did not start";
    return run;
  }
  const std::string log = ::testing::TempDir() + "/own_display_" + std::to_string(::getpid()) + ".log";
  // The X keyboard library copies bounded strings that are not terminated, which the strict string check takes
  // for overflows, and the OpenGL driver, unloaded before the leak check runs, leaves allocations that cannot be
  // told apart from ours; every other check of the run stays.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  const std::string asan =
      "ASAN_OPTIONS=" + std::string(sanitizer ? sanitizer : "") + ":strict_string_checks=0:detect_leaks=0";
  {
    platform::testing::ChildProcess self({"/proc/self/exe", "--gtest_filter=" + filter},
                                         {std::string(kMark) + "=1", "DISPLAY=" + desktop.display(),
                                          "QT_QPA_PLATFORM=xcb", asan},
                                         -1, {}, log);
    if (!self.started()) {
      run.output = "the test could not run itself again";
      return run;
    }
    run.exitCode = self.waitForExit(limitMs).value_or(-1);
  }
  std::ifstream in(log);
  run.output.assign(std::istreambuf_iterator<char>(in), {});
  return run;
}

}  // namespace zv::app::client_view::ui::testing

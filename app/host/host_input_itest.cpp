// The viewer's input through a host session on a real X desktop: Xvfb split into two RandR monitors, the
// session streaming the primary (right) one, input posted through XTest and checked by an X client that logs
// what it receives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/host/host_x_desktop_test_support.hpp"
#include "app/platform/input_injection/xtest_input_injection.hpp"
#include "app/platform/testing/input_log_test_support.hpp"

namespace zv::app::host {
namespace {

using platform::testing::InputEventLog;
using platform::testing::waitFor;
using ::testing::ElementsAre;

class HostInputOnX : public testing::HostOnTwoMonitors {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startMonitors());
    ASSERT_NO_FATAL_FAILURE(startCapture());
    ASSERT_EQ(right_.frame, (platform::CaptureRect{1280, 0, 1280, 800}));
    log_ = std::make_unique<InputEventLog>(server_.display(), 0, 0, 2560, 800);
    ASSERT_TRUE(log_->ready());
    auto injection = platform::XTestInputInjection::open(server_.display());
    ASSERT_TRUE(injection) << injection.error();
    HostControllerParts parts;
    parts.input = std::shared_ptr<platform::InputInjection>(std::move(*injection));
    startSession(std::move(parts));
  }
  std::vector<std::string> received(std::size_t n) {
    controller_->syncInput([] {});
    waitFor([&] { return log_->keysAndButtons().size() >= n; });
    return log_->keysAndButtons();
  }

  std::unique_ptr<InputEventLog> log_;
};

TEST_F(HostInputOnX, InputArrivesInOrderWithTheRightKeysButtonsAndPositions) {
  // Corners of the streamed (right) monitor, a right click without a position, keys with the shift byte, text.
  controller_->injectMouseButton(0, true, true, 0, 0, 1);
  controller_->injectMouseButton(0, false, true, 0, 0, 1);
  controller_->injectMouseButton(0, true, true, 65535, 65535, 1);
  controller_->injectMouseButton(0, false, false, 0, 0, 1);
  controller_->injectMouseButton(1, true, false, 0, 0, 1);
  controller_->injectMouseButton(1, false, false, 0, 0, 1);
  controller_->injectKey(0, 0x04, true, 0);
  controller_->injectKey(0, 0x04, false, 0);
  controller_->injectKey(11, 0x05, true, 0x02);
  controller_->injectKey(11, 0x05, false, 0x02);
  controller_->injectKey(0xffff, 0x58, true, 0);
  controller_->injectText(QStringLiteral("é"));
  controller_->injectScroll(0, -1, false);
  EXPECT_THAT(received(16),
              ElementsAre("button 1 down at 1280,0", "button 1 up at 1280,0", "button 1 down at 2559,799",
                          "button 1 up at 2559,799", "button 3 down at 2559,799", "button 3 up at 2559,799",
                          "key 0x61 down", "key 0x61 up", "key 0xffe1 down", "key 0x42 down", "key 0xffe1 up",
                          "key 0x62 up", "key 0xe9 down", "key 0xe9 up", "button 5 down at 2559,799",
                          "button 5 up at 2559,799"));
}

TEST_F(HostInputOnX, PointerPositionsFollowThePinnedDisplay) {
  controller_->injectAbsolutePointer(32768, 32768);
  ASSERT_TRUE(waitFor([&] {
    const auto e = log_->events();
    return !e.empty() && e.back().x == 1920 && e.back().y == 400;
  }));
  auto reply = bridge::testing::start(controller_->handleHostRpc(
      bridge::testing::kOther, QStringLiteral("viewer"), QStringLiteral("display.select"),
      QStringLiteral(R"({"display_id":%1})").arg(left_.displayId).toUtf8()));
  ASSERT_TRUE(support::testing::eventually([&] { return reply->has_value(); }));
  ASSERT_TRUE((*reply)->ok) << (*reply)->json.toStdString();
  // The pointer went to the left monitor's centre; positions now span it.
  controller_->injectMouseButton(0, true, true, 0, 65535, 1);
  controller_->injectMouseButton(0, false, false, 0, 0, 1);
  EXPECT_THAT(received(2), ElementsAre("button 1 down at 0,799", "button 1 up at 0,799"));
}

}  // namespace
}  // namespace zv::app::host

// Input posted through XTest against a real X server, checked by an X client that logs what it receives.
#include "app/platform/input_injection/xtest_input_injection.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/platform/testing/input_log_test_support.hpp"
#include "app/platform/testing/xvfb_test_support.hpp"

namespace zv::app::platform {
namespace {

using testing::InputEventLog;
using testing::LoggedInput;
using testing::waitFor;
using ::testing::ElementsAre;

class XTestInjection : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ready()) << "Xvfb did not start";
    log_ = std::make_unique<InputEventLog>(server_.display(), 0, 0, 1280, 720);
    ASSERT_TRUE(log_->ready());
    auto opened = XTestInputInjection::open(server_.display());
    ASSERT_TRUE(opened) << opened.error();
    injection_ = std::move(*opened);
  }
  std::vector<std::string> waitForKeysAndButtons(std::size_t n) {
    waitFor([&] { return log_->keysAndButtons().size() >= n; });
    return log_->keysAndButtons();
  }

  testing::XvfbServer server_{1280, 720};
  std::unique_ptr<InputEventLog> log_;
  std::unique_ptr<XTestInputInjection> injection_;
};

TEST_F(XTestInjection, KeysArriveAsTheKeysymsOfTheTable) {
  // A, shift+A, the up arrow, return, F12, and the ISO section key, which has no key here.
  EXPECT_TRUE(injection_->key(0, true));
  EXPECT_TRUE(injection_->key(0, false));
  EXPECT_TRUE(injection_->key(56, true));
  EXPECT_TRUE(injection_->key(0, true));
  EXPECT_TRUE(injection_->key(0, false));
  EXPECT_TRUE(injection_->key(56, false));
  for (std::uint16_t code : {126, 36, 111}) {
    EXPECT_TRUE(injection_->key(code, true));
    EXPECT_TRUE(injection_->key(code, false));
  }
  EXPECT_FALSE(injection_->key(10, true));
  EXPECT_FALSE(injection_->key(127, true));
  EXPECT_THAT(waitForKeysAndButtons(12),
              ElementsAre("key 0x61 down", "key 0x61 up", "key 0xffe1 down", "key 0x41 down", "key 0x41 up",
                          "key 0xffe1 up", "key 0xff52 down", "key 0xff52 up", "key 0xff0d down", "key 0xff0d up",
                          "key 0xffc9 down", "key 0xffc9 up"));
}

TEST_F(XTestInjection, TextArrivesInOrderAlsoForCharactersTheLayoutLacks) {
  injection_->typeText(U"aB\u20ac\u4e2d!\n");
  // 'B' and '!' need shift; the euro sign and the Chinese character are bound to spare keys for the moment.
  const auto events = waitForKeysAndButtons(16);
  EXPECT_THAT(events, ElementsAre("key 0x61 down", "key 0x61 up", "key 0xffe1 down", "key 0x42 down", "key 0x42 up",
                                  "key 0xffe1 up", "key 0x10020ac down", "key 0x10020ac up", "key 0x1004e2d down",
                                  "key 0x1004e2d up", "key 0xffe1 down", "key 0x21 down", "key 0x21 up",
                                  "key 0xffe1 up", "key 0xff0d down", "key 0xff0d up"));
}

TEST_F(XTestInjection, PointerButtonsAndWheelArriveWhereThePointerIs) {
  injection_->moveTo({100, 200});
  injection_->button(MouseButton::Left, true);
  injection_->button(MouseButton::Left, false);
  injection_->moveTo({1279, 719});
  injection_->button(MouseButton::Right, true);
  injection_->button(MouseButton::Right, false);
  injection_->button(MouseButton::Middle, true);
  injection_->button(MouseButton::Middle, false);
  injection_->scroll(0, 2);
  injection_->scroll(-1, -1);
  EXPECT_THAT(waitForKeysAndButtons(14),
              ElementsAre("button 1 down at 100,200", "button 1 up at 100,200", "button 3 down at 1279,719",
                          "button 3 up at 1279,719", "button 2 down at 1279,719", "button 2 up at 1279,719",
                          "button 4 down at 1279,719", "button 4 up at 1279,719", "button 4 down at 1279,719",
                          "button 4 up at 1279,719", "button 5 down at 1279,719", "button 5 up at 1279,719",
                          "button 7 down at 1279,719", "button 7 up at 1279,719"));
  const auto p = injection_->pointer();
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, (DesktopPoint{1279, 719}));
  // The motion reached the client too, ending where the pointer is.
  const auto all = log_->events();
  auto last = std::find_if(all.rbegin(), all.rend(), [](const LoggedInput& e) { return e.kind == LoggedInput::Motion; });
  ASSERT_NE(last, all.rend());
  EXPECT_EQ(last->x, 1279);
  EXPECT_EQ(last->y, 719);
}

}  // namespace
}  // namespace zv::app::platform

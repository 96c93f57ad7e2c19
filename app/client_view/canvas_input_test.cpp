// The canvas's input rules on a recording input: the key table, the modifier mask, caps lock, the lock
// combination, view-only, and the releases of what is held at the host.
#include "app/client_view/canvas_input.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/client_view/key_map.hpp"

namespace zv::app::client_view {
namespace {

using ::testing::ElementsAre;

struct RecordingInput : RemoteInput {
  void sendMouseNorm(double x, double y) override { log.push_back(QString::asprintf("move %.2f,%.2f", x, y).toStdString()); }
  void sendMouseRelative(double dx, double dy) override {
    log.push_back(QString::asprintf("rel %.1f,%.1f", dx, dy).toStdString());
  }
  void sendMouseButton(std::uint8_t b, bool pressed, std::optional<std::pair<double, double>> at,
                       std::uint8_t count) override {
    log.push_back("button " + std::to_string(b) + (pressed ? " down" : " up") + (at ? " at" : "") + " x" +
                  std::to_string(count));
  }
  void sendScroll(double dx, double dy, bool precise) override {
    log.push_back(QString::asprintf("scroll %.1f,%.1f%s", dx, dy, precise ? " precise" : "").toStdString());
  }
  void sendMacKeyCode(std::uint16_t code, bool pressed, std::uint8_t mods) override {
    log.push_back("key " + std::to_string(code) + (pressed ? " down" : " up") + " mask " + std::to_string(mods));
  }
  void sendText(const QString& text) override { log.push_back("text " + text.toStdString()); }
  std::vector<std::string> log;
};

// X hardware codes (kernel input code + 8) of the keys the cases use.
constexpr std::uint32_t kA = 38, kF = 41, kLeftShift = 50, kRightShift = 62, kCapsLock = 66, kLeftAlt = 64,
                        kLeftSuper = 133, kKeypad1 = 87;

class CanvasInputTest : public ::testing::Test {
 protected:
  RecordingInput out;
  CanvasInput canvas{out};
};

TEST(KeyMap, EveryKeyOfTheWireTableHasOnePhysicalKey) {
  // The 82 key codes of the wire's table, each reached from exactly one hardware code.
  std::vector<int> reached(128, 0);
  int mapped = 0;
  for (std::uint32_t x = 0; x < 256; ++x) {
    if (const auto code = keyCodeForXKeycode(x)) {
      ASSERT_LT(*code, 128);
      ++reached[*code];
      ++mapped;
    }
  }
  EXPECT_EQ(mapped, 82);
  for (int code = 0; code < 128; ++code) EXPECT_LE(reached[code], 1) << code;
  for (int absent : {10, 52, 65, 67, 69, 71, 75, 76, 78, 81, 82, 83, 84, 85, 86, 87, 88, 89, 91, 92, 102, 104,
                     105, 106, 107, 108, 110, 112, 113, 114}) {
    EXPECT_EQ(reached[absent], 0) << absent;
  }
  struct Case {
    std::uint32_t x;
    std::uint16_t code;
  } cases[] = {{kA, 0}, {kF, 3}, {10, 18} /* 1 */, {36, 36} /* return */, {9, 53} /* escape */,
               {65, 49} /* space */, {kLeftShift, 56}, {kRightShift, 60}, {37, 59}, {105, 62}, {kLeftAlt, 58},
               {108, 61}, {kLeftSuper, 55}, {134, 54}, {kCapsLock, 57}, {67, 122} /* F1 */, {96, 111} /* F12 */,
               {119, 117} /* delete */, {113, 123}, {114, 124}, {116, 125}, {111, 126}, {49, 50} /* ` */};
  for (const auto& c : cases) EXPECT_EQ(keyCodeForXKeycode(c.x), c.code) << c.x;
  EXPECT_EQ(keyCodeForXKeycode(kKeypad1), std::nullopt);
  EXPECT_EQ(keyCodeForXKeycode(3), std::nullopt);
}

TEST_F(CanvasInputTest, ModifiersFollowTheMaskRules) {
  canvas.key(kLeftShift, true, false, {});
  canvas.key(kLeftShift, false, false, {});
  canvas.key(kA, true, false, QStringLiteral("a"));
  canvas.key(kA, false, false, QStringLiteral("a"));
  EXPECT_THAT(out.log, ElementsAre("key 56 down mask 2", "key 56 up mask 0", "key 0 down mask 0", "key 0 up mask 0"));

  out.log.clear();
  // Both shifts, then the left one up: the shift flag is still set, so the left key counts as down.
  canvas.key(kLeftShift, true, false, {});
  canvas.key(kRightShift, true, false, {});
  canvas.key(kLeftShift, false, false, {});
  canvas.key(kRightShift, false, false, {});
  EXPECT_THAT(out.log, ElementsAre("key 56 down mask 2", "key 60 down mask 2", "key 56 down mask 2",
                                   "key 60 up mask 0"));
}

TEST_F(CanvasInputTest, CapsLockGoesAsAReleaseAndChangesNoMask) {
  canvas.key(kCapsLock, true, false, {});
  canvas.key(kCapsLock, false, false, {});
  EXPECT_THAT(out.log, ElementsAre("key 57 up mask 0"));
}

TEST_F(CanvasInputTest, RepeatsArePressesAndTheirReleaseHalvesAreDropped) {
  canvas.key(kA, true, false, QStringLiteral("a"));
  canvas.key(kA, false, true, QStringLiteral("a"));
  canvas.key(kA, true, true, QStringLiteral("a"));
  canvas.key(kA, false, false, QStringLiteral("a"));
  EXPECT_THAT(out.log, ElementsAre("key 0 down mask 0", "key 0 down mask 0", "key 0 up mask 0"));
}

TEST_F(CanvasInputTest, AKeyOutsideTheTableTypesItsText) {
  canvas.key(kKeypad1, true, false, QStringLiteral("1"));
  canvas.key(kKeypad1, false, false, QStringLiteral("1"));
  canvas.key(255, true, false, QString::fromUtf8("é"));
  canvas.key(254, true, false, QStringLiteral("\x1b"));
  EXPECT_THAT(out.log, ElementsAre("text 1", "text é"));
}

TEST_F(CanvasInputTest, TypedTextGoesWithReturnAfterItOnlyWhenAskedAndNeverInViewOnly) {
  struct Case {
    const char* text;
    bool pressReturn;
    bool viewOnly;
    std::vector<std::string> sent;
  } cases[] = {
      {"你好", false, false, {"text 你好"}},
      {"ok", true, false, {"text ok", "key 36 down mask 0", "key 36 up mask 0"}},
      {"", true, false, {"key 36 down mask 0", "key 36 up mask 0"}},
      {"ok", true, true, {}},
  };
  for (const auto& c : cases) {
    RecordingInput sink;
    CanvasInput input{sink};
    input.setViewOnly(c.viewOnly);
    input.typeText(QString::fromUtf8(c.text), c.pressReturn);
    EXPECT_EQ(sink.log, c.sent) << c.text << " " << c.pressReturn << " " << c.viewOnly;
  }
}

TEST_F(CanvasInputTest, TheLockCombinationTogglesRelativeMotion) {
  std::vector<bool> toggles;
  canvas.onLockToggled = [&](bool on) { toggles.push_back(on); };
  canvas.pointerMoved(NormPoint{0.25, 0.5});
  canvas.pointerMovedBy(3, 4);  // not locked: raw motion is not sent
  canvas.key(kLeftAlt, true, false, {});
  canvas.key(kLeftSuper, true, false, {});
  canvas.key(kF, true, false, QStringLiteral("f"));
  canvas.key(kF, false, false, QStringLiteral("f"));
  canvas.pointerMoved(NormPoint{0.3, 0.5});
  canvas.pointerMovedBy(3, -4);
  canvas.button(MouseButton::left, true, NormPoint{0.3, 0.5}, 1);
  EXPECT_THAT(toggles, ElementsAre(true));
  EXPECT_THAT(out.log, ElementsAre("move 0.25,0.50", "key 58 down mask 4", "key 55 down mask 12",
                                   "key 3 up mask 12", "rel 3.0,-4.0", "button 0 down x1"));
}

TEST_F(CanvasInputTest, ButtonsCarryClickCountsAndMiddleDragsSendNoMotion) {
  canvas.button(MouseButton::left, true, NormPoint{0.1, 0.1}, 2);
  canvas.button(MouseButton::left, false, NormPoint{0.1, 0.1}, 2);
  canvas.button(MouseButton::middle, true, NormPoint{0.1, 0.1}, 3);
  canvas.pointerMoved(NormPoint{0.2, 0.2}, true);
  canvas.button(MouseButton::middle, false, NormPoint{0.2, 0.2}, 3);
  canvas.button(MouseButton::right, true, std::nullopt, 0);
  canvas.scroll(0, -2.5, true);
  EXPECT_THAT(out.log, ElementsAre("button 0 down at x2", "button 0 up at x2", "button 2 down at x1",
                                   "button 2 up at x1", "button 1 down x1", "scroll 0.0,-2.5 precise"));
}

TEST_F(CanvasInputTest, ViewOnlyFocusLossAndTheEndReleaseEverythingHeld) {
  struct Case {
    const char* name;
    void (*leave)(CanvasInput&);
  } cases[] = {
      {"view-only", [](CanvasInput& c) { c.setViewOnly(true); }},
      {"focus lost or session ended", [](CanvasInput& c) { c.releaseAll(); }},
  };
  for (const auto& c : cases) {
    RecordingInput rec;
    CanvasInput input(rec);
    input.key(kLeftShift, true, false, {});
    input.key(kA, true, false, QStringLiteral("A"));
    input.button(MouseButton::right, true, NormPoint{0.5, 0.5}, 1);
    rec.log.clear();
    c.leave(input);
    EXPECT_THAT(rec.log, ElementsAre("key 0 up mask 2", "key 56 up mask 0", "button 1 up x1")) << c.name;
    rec.log.clear();
    input.releaseAll();
    EXPECT_TRUE(rec.log.empty()) << c.name << ": nothing is released twice";
  }
  RecordingInput rec;
  CanvasInput input(rec);
  input.setViewOnly(true);
  input.key(kA, true, false, QStringLiteral("a"));
  input.pointerMoved(NormPoint{0.5, 0.5});
  input.button(MouseButton::left, true, NormPoint{0.5, 0.5}, 1);
  input.scroll(1, 1, false);
  EXPECT_TRUE(rec.log.empty()) << "view-only sends nothing";
}

TEST(ClickCounter, CountsQuickPressesOfOneButtonInPlace) {
  ClickCounter counter(400, 4);
  EXPECT_EQ(counter.press(MouseButton::left, 0, 10, 10), 1);
  EXPECT_EQ(counter.press(MouseButton::left, 300, 12, 10), 2);
  EXPECT_EQ(counter.release(MouseButton::left), 2);
  EXPECT_EQ(counter.press(MouseButton::left, 600, 12, 10), 3);
  EXPECT_EQ(counter.press(MouseButton::left, 1100, 12, 10), 1) << "too late";
  EXPECT_EQ(counter.press(MouseButton::right, 1200, 12, 10), 1) << "another button";
  EXPECT_EQ(counter.press(MouseButton::right, 1300, 30, 10), 1) << "moved away";
}

}  // namespace
}  // namespace zv::app::client_view

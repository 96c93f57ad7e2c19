#include "core/messages/input_packets.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "core/messages/wire_test_support.hpp"

namespace zv::messages {
namespace {

using namespace testing;
using R = ReliableInputPacket;
using F = FastInputPacket;

TEST(ReliableInputPacketTest, LayoutOfEveryVariant) {
  check_layouts<R>({
      {"mouse button", R{R::MouseButton{2, true, true, 0x1234, 0xFFFF, 3}},
       {0x10, 0x02, 0x03, 0x34, 0x12, 0xFF, 0xFF, 0x03}},
      {"mouse button up without position", R{R::MouseButton{1, false, false, 0, 0, 1}},
       {0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}},
      {"key", R{R::Key{0xE7, true, 0x0A}}, {0x11, 0xE7, 0x00, 0x01, 0x0A}},
      {"text", R{R::Text{"h\xC3\xA9"}}, with_text({0x12, 0x03, 0x00, 0x00, 0x00}, "h\xC3\xA9")},
      {"empty text", R{R::Text{""}}, {0x12, 0x00, 0x00, 0x00, 0x00}},
      {"request keyframe", R{R::RequestKeyframe{}}, {0x13}},
      {"stream config", R{R::StreamConfig{0, 60, 0x00012345, true}},
       {0x14, 0x00, 0x3C, 0x00, 0x45, 0x23, 0x01, 0x00, 0x01}},
      {"privacy screen", R{R::PrivacyScreen{true}}, {0x15, 0x01}},
      {"spare text", R{R::SpareText{"x"}}, {0x16, 0x01, 0x00, 0x00, 0x00, 'x'}},
      {"keepalive", R{R::Keepalive{}}, {0x17}},
      {"backgrounded", R{R::Backgrounded{false}}, {0x18, 0x00}},
  });
}

TEST(ReliableInputPacketTest, DecodeRulesAndErrors) {
  check_decodes<R>({
      {"empty", {}, "packet too short: expected at least 1 bytes, got 0"},
      {"unknown tag 0x05", {0x05}, "unknown packet tag: 0x05"},
      {"unknown tag 0xff", {0xFF, 0, 0, 0, 0, 0, 0, 0, 0}, "unknown packet tag: 0xff"},
      {"tag before length: fast tag", {0x01}, "unknown packet tag: 0x01"},
      {"host event tag", {0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "unknown packet tag: 0x20"},
      {"lone privacy tag", {0x15}, "packet too short: expected at least 2 bytes, got 1"},
      {"lone mouse tag", {0x10}, "packet too short: expected at least 8 bytes, got 1"},
      {"mouse one short", {0x10, 0, 0, 0, 0, 0, 0}, "packet too short: expected at least 8 bytes, got 7"},
      {"key one short", {0x11, 0, 0, 0}, "packet too short: expected at least 5 bytes, got 4"},
      {"stream config one short", {0x14, 0, 0, 0, 0, 0, 0, 0}, "packet too short: expected at least 9 bytes, got 8"},
      {"lone backgrounded tag", {0x18}, "packet too short: expected at least 2 bytes, got 1"},
      {"lone keyframe tag", {0x13}, R{R::RequestKeyframe{}}},
      {"keepalive with extra bytes", {0x17, 0xAA}, R{R::Keepalive{}}},
      {"text without count", {0x12, 0x01, 0x00}, "packet too short: expected at least 5 bytes, got 3"},
      {"text announces 10, carries 8", with_text({0x12, 0x0A, 0, 0, 0}, "12345678"),
       "packet too short: expected at least 15 bytes, got 13"},
      {"text count near 2^32 does not wrap", {0x12, 0xFF, 0xFF, 0xFF, 0xFF, 'a'},
       "packet too short: expected at least 4294967300 bytes, got 6"},
      {"text not utf-8", {0x12, 0x02, 0, 0, 0, 0xC3, 0x28}, "invalid utf8 payload"},
      {"spare text not utf-8", {0x16, 0x01, 0, 0, 0, 0x80}, "invalid utf8 payload"},
      {"text with trailing bytes", {0x12, 0x01, 0, 0, 0, 'a', 0xFF, 0xFF}, R{R::Text{"a"}}},
      {"button 7 reads as left", {0x10, 0x07, 0x01, 0, 0, 0, 0, 1}, R{R::MouseButton{0, true, false, 0, 0, 1}}},
      {"button 4 is kept", {0x10, 0x04, 0x00, 0, 0, 0, 0, 1}, R{R::MouseButton{4, false, false, 0, 0, 1}}},
      {"unused mouse flag bits ignored", {0x10, 0x00, 0xFC, 0, 0, 0, 0, 0},
       R{R::MouseButton{0, false, false, 0, 0, 0}}},
      {"12-byte mouse message", {0x10, 0x01, 0x03, 0x01, 0x00, 0x02, 0x00, 0x02, 0xDE, 0xAD, 0xBE, 0xEF},
       R{R::MouseButton{1, true, true, 1, 2, 2}}},
      {"flag byte 2 is true", {0x11, 0x04, 0x00, 0x02, 0x00}, R{R::Key{0x04, true, 0}}},
      {"privacy flag 0x80 is true", {0x15, 0x80}, R{R::PrivacyScreen{true}}},
      {"stream config values unchecked", {0x14, 0x09, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x05},
       R{R::StreamConfig{9, 0xFFFF, 0xFFFFFFFF, true}}},
  });
}

TEST(FastInputPacketTest, LayoutOfEveryVariant) {
  check_layouts<F>({
      {"mouse norm", F{F::MouseNorm{0x01020304, 0, 65535}}, {0x01, 0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0xFF, 0xFF}},
      {"mouse rel", F{F::MouseRel{7, -1, -32768}}, {0x02, 0x07, 0, 0, 0, 0xFF, 0xFF, 0x00, 0x80}},
      {"scroll", F{F::Scroll{0xFFFFFFFF, 32767, -3, true}},
       {0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFD, 0xFF, 0x01}},
      {"gamepad", F{F::Gamepad{1, 0x80000001, -2, 3, -32768, 32767, 0, 65535}},
       {0x04, 0x01, 0, 0, 0, 0x01, 0, 0, 0x80, 0xFE, 0xFF, 0x03, 0x00, 0x00, 0x80, 0xFF, 0x7F, 0x00, 0x00,
        0xFF, 0xFF}},
      {"ping", F{F::Ping{0x0102030405060708}}, {0x05, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
      {"network feedback", F{F::NetworkFeedback{4294967295u, 65535, 12000}},
       {0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xE0, 0x2E, 0x00, 0x00}},
  });
}

TEST(FastInputPacketTest, DecodeRulesAndErrors) {
  check_decodes<F>({
      {"empty", {}, "packet too short: expected at least 1 bytes, got 0"},
      {"tag 0", {0x00}, "unknown packet tag: 0x00"},
      {"tag 7", {0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "unknown packet tag: 0x07"},
      {"reliable tag", {0x13}, "unknown packet tag: 0x13"},
      {"lone mouse norm tag", {0x01}, "packet too short: expected at least 9 bytes, got 1"},
      {"mouse rel one short", {0x02, 0, 0, 0, 0, 0, 0, 0}, "packet too short: expected at least 9 bytes, got 8"},
      {"scroll one short", {0x03, 0, 0, 0, 0, 0, 0, 0, 0}, "packet too short: expected at least 10 bytes, got 9"},
      {"gamepad one short", ByteVec(20, 0x04), "packet too short: expected at least 21 bytes, got 20"},
      {"ping one short", {0x05, 0, 0, 0, 0, 0, 0, 0}, "packet too short: expected at least 9 bytes, got 8"},
      {"feedback one short", ByteVec(10, 0x06), "packet too short: expected at least 11 bytes, got 10"},
      {"scroll precise byte 9 is true", {0x03, 0, 0, 0, 0, 0x01, 0x00, 0x02, 0x00, 0x09},
       F{F::Scroll{0, 1, 2, true}}},
      {"ping with extra bytes", {0x05, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x77, 0x77}, F{F::Ping{1}}},
  });
}

TEST(FastInputPacketTest, NetworkFeedbackCapsAndRates) {
  struct Case {
    std::string name;
    std::uint64_t rtt_us;
    std::uint64_t loss_events;
    std::optional<std::uint64_t> video_bytes;
    std::uint64_t elapsed_ms;
    F::NetworkFeedback expected;
  };
  const std::uint64_t max64 = UINT64_MAX;
  const std::vector<Case> cases = {
      {"plain", 25'000, 2, 125'000, 1000, {25'000, 2, 1000}},
      {"rate rounds down", 1, 0, 1001, 1000, {1, 0, 8}},
      {"under 100 ms no rate", 1, 0, 1'000'000, 99, {1, 0, 0}},
      {"exactly 100 ms", 1, 0, 1'000, 100, {1, 0, 80}},
      {"not measured", 1, 0, std::nullopt, 5000, {1, 0, 0}},
      {"caps", 5'000'000'000ull, 70'000, max64, 100, {4294967295u, 65535, 4294967295u}},
      {"huge byte count over a long time", 0, 0, max64, max64, {0, 0, 8}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(network_feedback(c.rtt_us, c.loss_events, c.video_bytes, c.elapsed_ms), c.expected) << c.name;
}

}  // namespace
}  // namespace zv::messages

#include "core/messages/host_event_packet.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <tuple>

#include "core/messages/wire_test_support.hpp"

namespace zv::messages {
namespace {

using namespace testing;
using H = HostEventPacket;

TEST(HostEventPacketTest, LayoutOfEveryVariant) {
  check_layouts<H>({
      {"pong", H{H::Pong{0x0102030405060708, kPongHostValue}},
       {0x20, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x98, 0x08, 0x00, 0x00}},
      {"cursor lock", H{H::CursorLock{true}}, {0x21, 0x01}},
      {"stats, relayed, screen lock known and unlocked", H{H::Stats{1920, 1080, 60, 8000, true, false, false, true, false}},
       {0x22, 0x80, 0x07, 0x38, 0x04, 0x3C, 0x00, 0x40, 0x1F, 0x00, 0x00, 0x09}},
      {"stats, every flag", H{H::Stats{1, 2, 3, 4, true, true, true, true, true}},
       {0x22, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x00, 0x00, 0x1F}},
      {"stats, privacy and locked screen", H{H::Stats{0, 0, 0, 0, false, false, true, true, true}},
       {0x22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x1C}},
      {"spare text", H{H::SpareText{"\xE4\xBD\xA0"}}, with_text({0x23, 0x03, 0, 0, 0}, "\xE4\xBD\xA0")},
  });
}

TEST(HostEventPacketTest, DecodeRulesAndErrors) {
  check_decodes<H>({
      {"empty", {}, "packet too short: expected at least 1 bytes, got 0"},
      {"input tag", {0x10, 0, 0, 0, 0, 0, 0, 0}, "unknown packet tag: 0x10"},
      {"tag 0x24", {0x24, 0}, "unknown packet tag: 0x24"},
      {"lone pong tag", {0x20}, "packet too short: expected at least 13 bytes, got 1"},
      {"pong one short", ByteVec(12, 0x20), "packet too short: expected at least 13 bytes, got 12"},
      {"lone cursor lock tag", {0x21}, "packet too short: expected at least 2 bytes, got 1"},
      {"stats one short", ByteVec(11, 0x22), "packet too short: expected at least 12 bytes, got 11"},
      {"spare text announces 3, carries 1", {0x23, 0x03, 0, 0, 0, 'a'},
       "packet too short: expected at least 8 bytes, got 6"},
      {"spare text not utf-8", {0x23, 0x01, 0, 0, 0, 0xFF}, "invalid utf8 payload"},
      {"pong host value read as sent", {0x20, 1, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0}, H{H::Pong{1, 7}}},
      {"stats bits 5 to 7 ignored", {0x22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE4, 0x99},
       H{H::Stats{0, 0, 0, 0, false, false, true, false, false}}},
      {"cursor lock byte 0xff is true", {0x21, 0xFF}, H{H::CursorLock{true}}},
  });
}

TEST(HostEventPacketTest, PongRoundTrip) {
  const std::vector<std::tuple<std::optional<std::uint64_t>, std::uint64_t, std::uint64_t, bool>> cases = {
      // now, echo, round trip, joins the average
      {1'000'000, 990'000, 10'000, true},
      {1'000'000, 1'000'000, 0, false},
      {1'000'000, 1'000'001, 0, false},  // echo in the client's future
      {std::nullopt, 5, 0, false},       // clock unreadable
      {60'000'001, 1, 60'000'000, true},
      {60'000'002, 1, 60'000'001, false},
      {2, 1, 1, true},
  };
  for (const auto& [now, echo, rtt, averaged] : cases) {
    const auto got = pong_round_trip_us(now, H::Pong{echo, kPongHostValue});
    EXPECT_EQ(got, rtt) << echo;
    EXPECT_EQ(joins_round_trip_average(got), averaged) << echo;
  }
}

}  // namespace
}  // namespace zv::messages

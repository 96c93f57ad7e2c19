#include <gtest/gtest.h>

#include "core/rtc/rtcp.hpp"
#include "core/rtc/rtp.hpp"

namespace zv::rtc {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Rtp, HeaderFieldsSourcesExtensionAndPaddingRoundTrip) {
  rtp::Packet p;
  p.header = {true, 126, 65535, 0xdeadbeef, 0x01020304, {7, 8}, rtp::Extension{0xBEDE, {0x10, 0xAA, 0, 0}}};
  p.payload = {1, 2, 3, 4, 5};
  Bytes wire = rtp::serialize(p);
  EXPECT_EQ(wire.size(), 12u + 8 + 8 + 5);
  EXPECT_EQ(wire[0], 0x80 | 0x10 | 2);
  EXPECT_EQ(wire[1], 0x80 | 126);
  auto back = rtp::parse(wire);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, p);

  // Padding is not payload.
  Bytes padded = {0xA0, 111, 0, 1, 0, 0, 0, 9, 0, 0, 0, 5, 'p', 'c', 'm', 0, 0, 3};
  auto q = rtp::parse(padded);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->payload, (Bytes{'p', 'c', 'm'}));
  EXPECT_FALSE(q->header.marker);
  EXPECT_EQ(q->header.sequence_number, 1);
}

TEST(Rtp, MalformedPacketsAreRefused) {
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"short of the fixed header", {0x80, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"version 1", {0x40, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"sources beyond the end", {0x83, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 9}},
      {"extension header cut", {0x90, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xBE, 0xDE}},
      {"extension beyond the end", {0x90, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xBE, 0xDE, 0, 2, 1, 2, 3, 4}},
      {"padding of zero", {0xA0, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 9, 0}},
      {"padding beyond the payload", {0xA0, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 9, 5}},
  };
  for (const auto& c : cases) EXPECT_FALSE(rtp::parse(c.bytes)) << c.name;
}

TEST(Rtp, RtcpIsToldApartByItsPacketType) {
  EXPECT_TRUE(rtp::is_rtcp(Bytes{0x80, 200}));
  EXPECT_TRUE(rtp::is_rtcp(Bytes{0x81, 206}));
  EXPECT_FALSE(rtp::is_rtcp(Bytes{0x80, 126}));
  EXPECT_FALSE(rtp::is_rtcp(Bytes{0x80, 0x80 | 111}));  // marker set
  EXPECT_TRUE(rtp::newer(1, 65535));
  EXPECT_FALSE(rtp::newer(65535, 1));
}

TEST(Rtcp, EveryKindRoundTripsInOneCompound) {
  rtcp::ReportBlock block{0x11, 25, -3, 70000, 12, 0xABCD0000, 0x8000};
  std::vector<rtcp::Packet> packets = {
      rtcp::SenderReport{0x1, 0x0102030405060708ULL, 90000, 10, 1000, {block}},
      rtcp::ReceiverReport{0x2, {block, block}},
      rtcp::SourceDescription{{{0x1, "cname-one"}, {0x2, "c2"}}},
      rtcp::Nack{0x2, 0x1, {5, 6, 20, 40}},
      rtcp::PictureLossIndication{0x2, 0x1},
      rtcp::FullIntraRequest{0x2, {{0x1, 7}}},
      rtcp::Remb{0x2, 1'500'000, {0x1, 0x3}},
      rtcp::Goodbye{{0x1}, "done"},
  };
  Bytes wire = rtcp::serialize(packets);
  auto back = rtcp::parse(wire);
  ASSERT_TRUE(back) << back.error().message;
  ASSERT_EQ(back->size(), packets.size());
  for (std::size_t i = 0; i < packets.size(); ++i) EXPECT_EQ((*back)[i], packets[i]) << i;
  EXPECT_EQ(rtcp::destination_ssrcs((*back)[3]), (std::vector<std::uint32_t>{0x1}));
  EXPECT_EQ(rtcp::destination_ssrcs((*back)[1]), (std::vector<std::uint32_t>{0x11, 0x11}));
}

TEST(Rtcp, NackEntriesCoverTheirBitmaskAndTheWrap) {
  // PID 65534 with bits 0 and 2: 65534, 65535, 1; PID 100 alone.
  Bytes wire = {0x81, 205, 0, 4, 0, 0, 0, 2, 0, 0, 0, 1, 0xFF, 0xFE, 0x00, 0x05, 0, 100, 0, 0};
  auto packets = rtcp::parse(wire);
  ASSERT_TRUE(packets) << packets.error().message;
  ASSERT_EQ(packets->size(), 1u);
  auto nack = std::get<rtcp::Nack>(packets->front());
  EXPECT_EQ(nack.lost, (std::vector<std::uint16_t>{65534, 65535, 1, 100}));
  EXPECT_EQ(rtcp::serialize(*packets), wire);
}

TEST(Rtcp, CompoundsWithBadLengthsOrBodiesAreRefusedWhole) {
  Bytes rr = rtcp::serialize(std::vector<rtcp::Packet>{rtcp::ReceiverReport{1, {}}});
  auto join = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"header only, cut", {0x80, 201}},
      {"version 1", {0x40, 201, 0, 1, 0, 0, 0, 1}},
      {"length beyond the datagram", {0x80, 201, 0, 9, 0, 0, 0, 1}},
      {"trailing bytes", join(rr, {0x80, 201})},
      {"padding before the last packet", join({0xA0, 201, 0, 1, 0, 0, 0, 1}, rr)},
      {"padding larger than the body", {0xA0, 201, 0, 1, 0, 0, 0, 9}},
      {"report count beyond the body", {0x81, 201, 0, 1, 0, 0, 0, 1}},
      {"sender report cut", {0x80, 200, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0}},
      {"source description item beyond the packet", {0x81, 202, 0, 2, 0, 0, 0, 1, 1, 9, 'a', 'b'}},
      {"NACK with half an entry", {0x81, 205, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2}},
      {"feedback without its sources", {0x81, 206, 0, 1, 0, 0, 0, 1}},
      {"REMB naming more sources than it has",
       {0x8F, 206, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0, 'R', 'E', 'M', 'B', 3, 0, 0, 1}},
  };
  for (const auto& c : cases) EXPECT_FALSE(rtcp::parse(c.bytes)) << c.name;

  Bytes many;
  for (std::size_t i = 0; i <= rtcp::kMaxPackets; ++i) many = join(many, rr);
  EXPECT_FALSE(rtcp::parse(many)) << "more packets than a compound may hold";
  // Unknown types and formats pass through as they came.
  Bytes app = {0x80, 204, 0, 2, 0, 0, 0, 1, 'n', 'a', 'm', 'e'};
  auto other = rtcp::parse(join(rr, app));
  ASSERT_TRUE(other);
  EXPECT_EQ(std::get<rtcp::Other>((*other)[1]).bytes, app);
}

}  // namespace
}  // namespace zv::rtc

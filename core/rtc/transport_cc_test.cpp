// Transport-wide feedback on the wire (checked against a table, and read back by aiortc's RTCP parser), the
// receiver that records arrivals and writes the feedback, and the sender that stamps its packets and matches the
// feedback to what it sent.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include <fmt/format.h>

#include "core/rtc/rtcp.hpp"
#include "core/rtc/rtp.hpp"
#include "core/rtc/transport_cc.hpp"

namespace zv::rtc {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Deltas = std::vector<std::optional<std::int16_t>>;
constexpr auto notReceived = std::nullopt;

struct WireCase {
  const char* what;
  Deltas deltas;
  std::vector<std::uint16_t> chunks;
  Bytes delta_bytes;
};

const std::vector<WireCase>& wire_cases() {
  static const std::vector<WireCase> cases = {
      {"three small deltas: a one-bit vector", {1, 2, 3}, {0xB800}, {1, 2, 3}},
      {"a long run of small deltas: one run-length chunk", Deltas(20, std::int16_t{4}), {0x2014}, Bytes(20, 4)},
      {"a large and a negative delta: a two-bit vector",
       {5, notReceived, notReceived, 300, -4},
       {0xD0A0},
       {5, 0x01, 0x2C, 0xFF, 0xFC}},
      {"a run of losses, then one received", [] {
         Deltas d(30, notReceived);
         d.push_back(7);
         return d;
       }(), {0x001E, 0xA000}, {7}},
      {"fifteen small, then a large delta", [] {
         Deltas d(15, std::int16_t{1});
         d.push_back(1000);
         return d;
       }(), {0x200F, 0xE000}, [] {
         Bytes b(15, 1);
         b.insert(b.end(), {0x03, 0xE8});
         return b;
       }()},
  };
  return cases;
}

Bytes expected_wire(const rtcp::TransportCc& cc, const WireCase& c) {
  Bytes body = {std::uint8_t(cc.sender_ssrc >> 24), std::uint8_t(cc.sender_ssrc >> 16), std::uint8_t(cc.sender_ssrc >> 8),
                std::uint8_t(cc.sender_ssrc), std::uint8_t(cc.media_ssrc >> 24), std::uint8_t(cc.media_ssrc >> 16),
                std::uint8_t(cc.media_ssrc >> 8), std::uint8_t(cc.media_ssrc), std::uint8_t(cc.base_sequence >> 8),
                std::uint8_t(cc.base_sequence), std::uint8_t(c.deltas.size() >> 8), std::uint8_t(c.deltas.size()),
                std::uint8_t(std::uint32_t(cc.reference_time) >> 16), std::uint8_t(std::uint32_t(cc.reference_time) >> 8),
                std::uint8_t(cc.reference_time), cc.feedback_count};
  for (auto chunk : c.chunks) body.insert(body.end(), {std::uint8_t(chunk >> 8), std::uint8_t(chunk)});
  body.insert(body.end(), c.delta_bytes.begin(), c.delta_bytes.end());
  while (body.size() % 4) body.push_back(0);  // zero padding
  const std::size_t words = body.size() / 4;
  Bytes wire = {0x8F, 205, std::uint8_t(words >> 8), std::uint8_t(words)};
  wire.insert(wire.end(), body.begin(), body.end());
  return wire;
}

TEST(TransportCcPacket, ChunksDeltasAndHeaderMatchTheTableAndReadBack) {
  for (const auto& c : wire_cases()) {
    const rtcp::TransportCc cc{0x11223344, 0x55667788, 65530, -2, 9, c.deltas};
    const std::vector<rtcp::Packet> packets = {cc};
    const Bytes wire = rtcp::serialize(packets);
    EXPECT_EQ(wire, expected_wire(cc, c)) << c.what;
    const auto back = rtcp::parse(wire);
    ASSERT_TRUE(back) << c.what << ": " << back.error().message;
    ASSERT_EQ(back->size(), 1u);
    EXPECT_EQ(std::get<rtcp::TransportCc>(back->front()), cc) << c.what;
    EXPECT_EQ(rtcp::destination_ssrcs(back->front()), (std::vector<std::uint32_t>{0x55667788}));
  }
}

TEST(TransportCcPacket, TruncatedOrReservedFeedbackIsRefused) {
  struct Case {
    const char* what;
    Bytes fci;  // after the two sources
  };
  const Case cases[] = {
      {"shorter than its fixed part", {0, 0, 0, 1}},
      {"a status and no chunk", {0, 0, 0, 1, 0, 0, 0, 0}},
      {"three received and two bytes of deltas", {0, 0, 0, 3, 0, 0, 0, 0, 0x20, 0x03, 1, 2}},
      {"a run of the reserved symbol", {0, 0, 0, 1, 0, 0, 0, 0, 0x60, 0x01, 0, 0}},
  };
  for (const auto& c : cases) {
    Bytes wire = {0x8F, 205, 0, std::uint8_t(2 + c.fci.size() / 4), 0, 0, 0, 1, 0, 0, 0, 2};
    wire.insert(wire.end(), c.fci.begin(), c.fci.end());
    EXPECT_FALSE(rtcp::parse(wire)) << c.what;
  }
}

TEST(TransportCcRecorder, ReportsArrivalsAcrossTheWrapWithGapsAndStartsAfreshWhereADeltaWouldNotFit) {
  TransportCcRecorder r;
  EXPECT_TRUE(r.take_feedback(1, 2).empty());
  // 128.1 ms: reference time 2 (128 ms), the first delta 0.1 ms rounded down to no tick.
  r.record(65534, 128'100);
  r.record(0, 129'000);      // after the wrap, 65535 not yet here
  r.record(65535, 130'000);  // late, but before any feedback: still reported
  r.record(2, 130'250);      // 1 lost
  r.record(2, 999'999);      // a repeat changes nothing
  auto fb = r.take_feedback(1, 2);
  ASSERT_EQ(fb.size(), 1u);
  EXPECT_EQ(fb[0].base_sequence, 65534);
  EXPECT_EQ(fb[0].reference_time, 2);
  EXPECT_EQ(fb[0].feedback_count, 0);
  // Ticks: 512 (the reference), then 512, 520, 516, lost, 521: deltas in sequence order, the late one negative.
  EXPECT_EQ(fb[0].deltas, (Deltas{0, 8, std::int16_t(-4), notReceived, 5}));
  EXPECT_TRUE(r.take_feedback(1, 2).empty());
  r.record(1, 131'000);  // reported as lost already: stays so
  EXPECT_TRUE(r.take_feedback(1, 2).empty());

  // 9 s between two packets is beyond a 16-bit delta: the second starts a packet of its own.
  r.record(3, 1'000'000);
  r.record(4, 10'000'000);
  fb = r.take_feedback(1, 2);
  ASSERT_EQ(fb.size(), 2u);
  EXPECT_EQ(fb[0].base_sequence, 3);
  EXPECT_EQ(fb[0].deltas.size(), 1u);
  EXPECT_EQ(fb[1].base_sequence, 4);
  EXPECT_EQ(fb[1].reference_time, 10'000'000 / 64'000);
  EXPECT_EQ(fb[1].feedback_count, 2);
}

TEST(TransportCcRecorder, HoldsABoundedBacklogInPacketsOfBoundedSize) {
  TransportCcRecorder r;
  for (int i = 0; i < 10000; ++i) r.record(std::uint16_t(i), 1000 * i);
  const auto fb = r.take_feedback(1, 2);
  std::size_t statuses = 0;
  for (const auto& cc : fb) {
    EXPECT_LE(cc.deltas.size(), TransportCcRecorder::kMaxStatusesPerPacket);
    EXPECT_EQ(cc.base_sequence, std::uint16_t(10000 - TransportCcRecorder::kMaxPending + statuses));
    statuses += cc.deltas.size();
    const std::vector<rtcp::Packet> one = {cc};
    EXPECT_LE(rtcp::serialize(one).size(), 1200u);
  }
  EXPECT_EQ(statuses, TransportCcRecorder::kMaxPending);
}

TEST(TransportSequence, FoundAmongOneByteElements) {
  // id 1 (2 bytes of audio level), padding, id 3 with the sequence number 0x1234, id 4.
  const Bytes extension = {0x11, 0xAA, 0xBB, 0x00, 0x31, 0x12, 0x34, 0x40, 0x01, 0, 0, 0};
  EXPECT_EQ(transport_sequence_of(extension, 3), 0x1234);
  EXPECT_EQ(transport_sequence_of(extension, 2), std::nullopt);
  EXPECT_EQ(transport_sequence_of(extension, 1), 0xAABB);
  EXPECT_EQ(transport_sequence_of(extension, 4), std::nullopt);  // one byte long: no sequence number
  const Bytes truncated = {0x31, 0x12};
  EXPECT_EQ(transport_sequence_of(truncated, 3), std::nullopt);
}

TEST(TransportSequence, IsWrittenIntoAnyPacketLayoutThatCanCarryIt) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> csrcs;
    std::optional<rtp::Extension> extension;
    std::size_t grows_by;  // 0 with `written` false: left alone
    bool written = true;
  };
  const Case cases[] = {
      {"no extension: a new one-byte extension", {}, std::nullopt, 8},
      {"contributing sources before the new extension", {7, 8}, std::nullopt, 8},
      {"a one-byte extension without the element: added", {}, rtp::Extension{0xBEDE, {0x11, 0xAA, 0xBB, 0}}, 4},
      {"the element already there: overwritten", {}, rtp::Extension{0xBEDE, {0x11, 0xAA, 0xBB, 0x31, 0, 0, 0, 0}}, 0},
      {"the id with another length", {}, rtp::Extension{0xBEDE, {0x30, 0xAA, 0, 0}}, 0, false},
      {"a two-byte extension", {}, rtp::Extension{0x1000, {0x03, 0x02, 0, 0}}, 0, false},
      {"elements running past the data", {}, rtp::Extension{0xBEDE, {0x1F, 0xAA, 0, 0}}, 0, false},
  };
  for (const auto& c : cases) {
    rtp::Packet p;
    p.header = {true, 126, 4321, 90000, 0xABCD, c.csrcs, c.extension};
    p.payload = Bytes(50, 0x5A);
    const Bytes plain = rtp::serialize(p);
    Bytes out = {1, 2, 3};
    const auto stamped = write_for_transport_sequence(plain, 3, out, 16);
    if (!c.written) {
      EXPECT_FALSE(stamped) << c.what;
      EXPECT_EQ(out, (Bytes{1, 2, 3})) << c.what;
      continue;
    }
    ASSERT_TRUE(stamped) << c.what;
    EXPECT_EQ(stamped->size, plain.size() + c.grows_by) << c.what;
    EXPECT_EQ(out.size(), stamped->size + 16) << c.what;
    out[stamped->sequence_at] = 0xFE;
    out[stamped->sequence_at + 1] = 0xDC;
    const auto back = rtp::parse(std::span(out).first(stamped->size));
    ASSERT_TRUE(back) << c.what << ": " << back.error().message;
    EXPECT_EQ(back->payload, p.payload) << c.what;
    EXPECT_EQ(back->header.csrcs, c.csrcs) << c.what;
    EXPECT_EQ(back->header.sequence_number, 4321) << c.what;
    ASSERT_TRUE(back->header.extension) << c.what;
    EXPECT_EQ(transport_sequence_of(back->header.extension->data, 3), 0xFEDC) << c.what;
    if (c.extension) {
      EXPECT_EQ(transport_sequence_of(back->header.extension->data, 1), 0xAABB) << c.what;
    }
  }
}

TEST(TransportCcHistory, NumbersWrapAndFeedbackIsMatchedOnceWithLossesAndLateArrivals) {
  TransportCcHistory h;
  // Across the wrap: 65533 .. 65535, 0, 1, by two senders, 1 ms apart.
  for (int i = 0; i < 65533; ++i) h.stamp(0, 0, 0);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(h.stamp(std::size_t(i % 2), 1000 * i, std::uint32_t(100 + i)), std::uint16_t(65533 + i));
  }
  // Reference 10 (640 ms); 65534 lost; 0 arrived before 65535 (a negative delta).
  const rtcp::TransportCc fb{1, 2, 65533, 10, 0, {4, notReceived, 12, std::int16_t(-4), 8}};
  const std::int64_t t0 = 640'000 + 4 * 250;
  const TransportFeedback expected = {
      {0, 65533, 0, 100, t0},
      {1, 65534, 1000, 101, std::nullopt},
      {0, 65535, 2000, 102, t0 + 12 * 250},
      {1, 0, 3000, 103, t0 + 8 * 250},
      {0, 1, 4000, 104, t0 + 16 * 250},
  };
  EXPECT_EQ(h.match(fb), expected);
  EXPECT_TRUE(h.match(fb).empty());  // a repeat of the feedback reports nothing again
  // Feedback beyond what was sent: the part not sent is ignored.
  h.stamp(0, 5000, 105);
  const auto ahead = h.match(rtcp::TransportCc{1, 2, 2, 10, 1, {1, 1, 1}});
  ASSERT_EQ(ahead.size(), 1u);
  EXPECT_EQ(ahead[0].sequence, 2);
}

TEST(TransportCcHistory, RemembersABoundedNumberOfPackets) {
  TransportCcHistory h;
  for (std::size_t i = 0; i < TransportCcHistory::kCapacity + 10; ++i) h.stamp(0, std::int64_t(i), 1);
  // The first ten are forgotten; the eleventh is the oldest remembered.
  const auto matched = h.match(rtcp::TransportCc{1, 2, 0, 0, 0, Deltas(11, std::int16_t{1})});
  ASSERT_EQ(matched.size(), 1u);
  EXPECT_EQ(matched[0].sequence, 10);
  EXPECT_EQ(matched[0].send_us, 10);
}

// aiortc's RTCP parser, an independent reader: each of our feedback packets in a compound with a receiver report
// is read as transport feedback of format 15 with our sources, and its length and padding pass its checks.
TEST(TransportCcPacket, AiortcsParserReadsOurFeedback) {
  if (!std::filesystem::exists("/usr/lib/python3/dist-packages/aiortc/rtp.py")) GTEST_SKIP() << "no aiortc";
  std::string hex_packets;
  for (const auto& c : wire_cases()) {
    const std::vector<rtcp::Packet> packets = {rtcp::ReceiverReport{0x11223344, {}},
                                               rtcp::TransportCc{0x11223344, 0x55667788, 65530, -2, 9, c.deltas}};
    std::string hex;
    for (auto b : rtcp::serialize(packets)) hex += fmt::format("{:02x}", b);
    hex_packets += " " + hex;
  }
  const std::string command =
      "/usr/bin/python3 -c 'import sys\n"
      "from aiortc.rtp import RtcpPacket, RtcpRtpfbPacket\n"
      "for h in sys.argv[1:]:\n"
      "    p = RtcpPacket.parse(bytes.fromhex(h))\n"
      "    fb = p[1]\n"
      "    print(len(p), type(fb) is RtcpRtpfbPacket, fb.fmt, fb.ssrc, fb.media_ssrc)\n'" +
      hex_packets + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  ASSERT_EQ(::pclose(pipe), 0) << output;
  std::string expected;
  for (std::size_t i = 0; i < wire_cases().size(); ++i) {
    expected += fmt::format("2 True 15 {} {}\n", 0x11223344, 0x55667788);
  }
  EXPECT_EQ(output, expected);
}

}  // namespace
}  // namespace zv::rtc

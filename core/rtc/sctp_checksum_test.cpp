// The SCTP checksum on the processor's instruction, held to RFC 3720's vectors and to usrsctp's own software
// CRC32c, and the byte order of the checksum field.
#include "core/rtc/sctp_checksum.hpp"

#include <gtest/gtest.h>
#include <usrsctp.h>

#include <numeric>
#include <random>
#include <string_view>
#include <vector>

namespace zv::rtc {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

class SctpChecksum : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!sctp_checksum::available()) GTEST_SKIP() << "this processor has no CRC32c instruction";
  }
};

TEST_F(SctpChecksum, KnownVectorsAndUsrsctpsSoftwareCrcAgree) {
  std::vector<std::uint8_t> ascending(32);
  std::iota(ascending.begin(), ascending.end(), 0);
  const struct {
    std::vector<std::uint8_t> bytes;
    std::uint32_t crc;
  } vectors[] = {
      {bytes_of("123456789"), 0xE3069283},
      {std::vector<std::uint8_t>(32, 0x00), 0x8A9136AA},
      {std::vector<std::uint8_t>(32, 0xFF), 0x62A8AB43},
      {ascending, 0x46DD794E},
      {{}, 0x00000000},
  };
  for (const auto& v : vectors) EXPECT_EQ(sctp_checksum::crc32c(v.bytes), v.crc) << v.bytes.size();

  std::mt19937 random(7);
  std::vector<std::uint8_t> buffer(1500);
  for (auto& b : buffer) b = static_cast<std::uint8_t>(random());
  // Every length up to a few words, each start offset within a word, and a packet-sized run.
  for (std::size_t offset = 0; offset < 8; ++offset) {
    for (std::size_t length = 0; length < 40; ++length) {
      std::span<std::uint8_t> part(buffer.data() + offset, length);
      EXPECT_EQ(sctp_checksum::crc32c(part), usrsctp_crc32c(part.data(), part.size())) << offset << "+" << length;
    }
  }
  EXPECT_EQ(sctp_checksum::crc32c(buffer), usrsctp_crc32c(buffer.data(), buffer.size()));
}

TEST_F(SctpChecksum, SealWritesTheFieldLeastSignificantByteFirstAndVerifyChecksEveryBit) {
  std::vector<std::uint8_t> packet(64);
  std::iota(packet.begin(), packet.end(), 1);
  sctp_checksum::seal(packet);

  auto zeroed = packet;
  std::fill(zeroed.begin() + 8, zeroed.begin() + 12, 0);
  const std::uint32_t crc = usrsctp_crc32c(zeroed.data(), zeroed.size());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(packet[8 + i], static_cast<std::uint8_t>(crc >> (8 * i))) << i;
  EXPECT_TRUE(sctp_checksum::verify(packet));

  for (std::size_t bit = 0; bit < packet.size() * 8; ++bit) {
    auto damaged = packet;
    damaged[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    EXPECT_FALSE(sctp_checksum::verify(damaged)) << "bit " << bit;
  }
}

TEST_F(SctpChecksum, APacketShorterThanTheCommonHeaderIsNeverRight) {
  std::vector<std::uint8_t> packet(11, 0);
  sctp_checksum::seal(packet);
  EXPECT_EQ(packet, std::vector<std::uint8_t>(11, 0));
  EXPECT_FALSE(sctp_checksum::verify(packet));
  EXPECT_FALSE(sctp_checksum::verify({}));
}

}  // namespace
}  // namespace zv::rtc

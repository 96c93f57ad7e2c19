#include "core/rtc/srtp_session.hpp"

#include <gtest/gtest.h>

#include "core/rtc/rtcp.hpp"
#include "core/rtc/rtp.hpp"

namespace zv::rtc {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes key_for(SrtpProfile profile, std::uint8_t seed) {
  Bytes key(srtp_key_length(profile) + srtp_salt_length(profile));
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = std::uint8_t(seed + i * 7);
  return key;
}

Bytes rtp_packet(std::uint16_t seq) {
  rtp::Packet p;
  p.header.payload_type = 126;
  p.header.sequence_number = seq;
  p.header.timestamp = 9000u * seq;
  p.header.ssrc = 0x1234;
  p.payload.assign(1162, std::uint8_t(seq));
  return rtp::serialize(p);
}

// The protected form of plain, in a buffer of its own length.
Bytes protect(SrtpSession& s, const Bytes& plain, bool rtcp = false) {
  Bytes buffer(plain.size() + kSrtpMaxTrailer);
  std::copy(plain.begin(), plain.end(), buffer.begin());
  auto n = rtcp ? s.protect_rtcp(buffer, plain.size()) : s.protect_rtp(buffer, plain.size());
  EXPECT_TRUE(n) << n.error().message;
  buffer.resize(n.value_or(0));
  return buffer;
}

class Srtp : public ::testing::TestWithParam<SrtpProfile> {};

TEST_P(Srtp, ProtectedPacketsComeBackAndForgedOrReplayedOnesAreDropped) {
  auto profile = GetParam();
  auto sender = *SrtpSession::create(profile, key_for(profile, 1), SrtpSession::Direction::Outbound);
  auto receiver = *SrtpSession::create(profile, key_for(profile, 1), SrtpSession::Direction::Inbound);
  auto stranger = *SrtpSession::create(profile, key_for(profile, 2), SrtpSession::Direction::Inbound);

  Bytes plain = rtp_packet(1);
  Bytes wire = protect(*sender, plain);
  EXPECT_GT(wire.size(), plain.size());
  EXPECT_NE(Bytes(wire.begin() + 12, wire.begin() + 40), Bytes(plain.begin() + 12, plain.begin() + 40))
      << "the payload is encrypted";

  Bytes copy = wire;
  EXPECT_EQ(stranger->unprotect_rtp(copy).error(), SrtpSession::Drop::Authentication) << "a wrong key";
  copy = wire;
  copy[40] ^= 1;
  EXPECT_EQ(receiver->unprotect_rtp(copy).error(), SrtpSession::Drop::Authentication) << "a changed byte";
  copy = wire;
  auto n = receiver->unprotect_rtp(copy);
  ASSERT_TRUE(n);
  EXPECT_EQ(Bytes(copy.begin(), copy.begin() + std::ptrdiff_t(*n)), plain);
  copy = wire;
  EXPECT_EQ(receiver->unprotect_rtp(copy).error(), SrtpSession::Drop::Replay) << "the same packet again";

  // Out of order within the window is fine; far behind it counts as a replay.
  Bytes p2 = protect(*sender, rtp_packet(2)), p3 = protect(*sender, rtp_packet(3));
  Bytes p500 = protect(*sender, rtp_packet(500)), p4000 = protect(*sender, rtp_packet(4000));
  EXPECT_TRUE(receiver->unprotect_rtp(p500));
  EXPECT_TRUE(receiver->unprotect_rtp(p2));
  EXPECT_TRUE(receiver->unprotect_rtp(p4000));
  EXPECT_EQ(receiver->unprotect_rtp(p3).error(), SrtpSession::Drop::Replay);

  Bytes report = rtcp::serialize(std::vector<rtcp::Packet>{rtcp::ReceiverReport{0x1234, {}},
                                                           rtcp::PictureLossIndication{0x1234, 0x99}});
  Bytes srtcp = protect(*sender, report, true);
  copy = srtcp;
  EXPECT_EQ(stranger->unprotect_rtcp(copy).error(), SrtpSession::Drop::Authentication);
  copy = srtcp;
  n = receiver->unprotect_rtcp(copy);
  ASSERT_TRUE(n);
  EXPECT_EQ(Bytes(copy.begin(), copy.begin() + std::ptrdiff_t(*n)), report);

  Bytes runt = {0x80, 126, 0, 1};
  EXPECT_EQ(receiver->unprotect_rtp(runt).error(), SrtpSession::Drop::Malformed);
}

INSTANTIATE_TEST_SUITE_P(BothProfiles, Srtp,
                         ::testing::Values(SrtpProfile::AeadAes128Gcm, SrtpProfile::Aes128CmHmacSha1_80),
                         [](const auto& info) {
                           return info.param == SrtpProfile::AeadAes128Gcm ? "AeadAes128Gcm" : "Aes128CmHmacSha1_80";
                         });

TEST(SrtpKeys, WrongKeyLengthIsRefused) {
  EXPECT_FALSE(SrtpSession::create(SrtpProfile::AeadAes128Gcm, Bytes(30), SrtpSession::Direction::Inbound));
  EXPECT_FALSE(SrtpSession::create(SrtpProfile::Aes128CmHmacSha1_80, Bytes(28), SrtpSession::Direction::Inbound));
}

}  // namespace
}  // namespace zv::rtc

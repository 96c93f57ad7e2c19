#include "core/rtc/srtp_session.hpp"

#include <gtest/gtest.h>
#include <srtp2/srtp.h>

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

// libsrtp2 itself as the independent reader and writer of AES-GCM SRTP and SRTCP: what we protect it takes, and
// what it protects we take, across the sequence number's wrap (the rollover counter) and for several sources.
struct Libsrtp {
  srtp_t session = nullptr;
  Libsrtp(const Bytes& key, bool outbound) {
    srtp_init();
    srtp_policy_t policy{};
    srtp_crypto_policy_set_aes_gcm_128_16_auth(&policy.rtp);
    srtp_crypto_policy_set_aes_gcm_128_16_auth(&policy.rtcp);
    policy.ssrc.type = outbound ? ssrc_any_outbound : ssrc_any_inbound;
    Bytes k = key;
    policy.key = k.data();
    policy.window_size = 1024;
    EXPECT_EQ(srtp_create(&session, &policy), srtp_err_status_ok);
  }
  ~Libsrtp() { srtp_dealloc(session); }
};

Bytes rtp_of(std::uint32_t ssrc, std::uint16_t seq, bool with_extension) {
  rtp::Packet p;
  p.header = {seq % 2 == 0, 126, seq, 90u * seq, ssrc, {}, std::nullopt};
  if (with_extension) p.header.extension = rtp::Extension{0xBEDE, {0x31, 0x12, 0x34, 0}};
  p.payload.assign(200 + seq % 7, std::uint8_t(seq * 3));
  return rtp::serialize(p);
}

TEST(SrtpAesGcm, LibsrtpReadsWhatWeProtectAndWeReadWhatItProtects) {
  const Bytes key = key_for(SrtpProfile::AeadAes128Gcm, 5);
  auto ours_out = *SrtpSession::create(SrtpProfile::AeadAes128Gcm, key, SrtpSession::Direction::Outbound);
  auto ours_in = *SrtpSession::create(SrtpProfile::AeadAes128Gcm, key, SrtpSession::Direction::Inbound);
  auto ours_twin = *SrtpSession::create(SrtpProfile::AeadAes128Gcm, key, SrtpSession::Direction::Outbound);
  Libsrtp theirs_out(key, true), theirs_in(key, false);
  const std::uint32_t ssrcs[] = {0x1111, 0x2222};
  for (std::uint32_t n = 0; n < 8; ++n) {
    const std::uint16_t seq = std::uint16_t(65532 + n);  // through the wrap
    for (std::uint32_t ssrc : ssrcs) {
      const Bytes plain = rtp_of(ssrc, seq, n % 2 == 1);
      // Ours to theirs.
      Bytes wire = protect(*ours_out, plain);
      int length = int(wire.size());
      ASSERT_EQ(srtp_unprotect(theirs_in.session, wire.data(), &length), srtp_err_status_ok) << seq;
      EXPECT_EQ(Bytes(wire.begin(), wire.begin() + length), plain) << seq;
      // Theirs to ours.
      Bytes buffer(plain.size() + kSrtpMaxTrailer);
      std::copy(plain.begin(), plain.end(), buffer.begin());
      length = int(plain.size());
      ASSERT_EQ(srtp_protect(theirs_out.session, buffer.data(), &length), srtp_err_status_ok);
      buffer.resize(std::size_t(length));
      EXPECT_EQ(protect(*ours_twin, plain), buffer) << "the same packet with the same key is the same bytes";
      auto back = ours_in->unprotect_rtp(buffer);
      ASSERT_TRUE(back) << seq;
      EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + std::ptrdiff_t(*back)), plain) << seq;
    }
  }
  for (int i = 0; i < 3; ++i) {
    const Bytes report = rtcp::serialize(std::vector<rtcp::Packet>{
        rtcp::ReceiverReport{0x1111, {}}, rtcp::PictureLossIndication{0x1111, std::uint32_t(0x99 + i)}});
    Bytes wire = protect(*ours_out, report, true);
    int length = int(wire.size());
    ASSERT_EQ(srtp_unprotect_rtcp(theirs_in.session, wire.data(), &length), srtp_err_status_ok);
    EXPECT_EQ(Bytes(wire.begin(), wire.begin() + length), report);
    Bytes buffer(report.size() + kSrtpMaxTrailer);
    std::copy(report.begin(), report.end(), buffer.begin());
    length = int(report.size());
    ASSERT_EQ(srtp_protect_rtcp(theirs_out.session, buffer.data(), &length), srtp_err_status_ok);
    buffer.resize(std::size_t(length));
    Bytes again = buffer;
    auto back = ours_in->unprotect_rtcp(buffer);
    ASSERT_TRUE(back);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + std::ptrdiff_t(*back)), report);
    EXPECT_EQ(ours_in->unprotect_rtcp(again).error(), SrtpSession::Drop::Replay);
  }
}

TEST(SrtpAesGcm, ASequenceNumberIsNeverProtectedTwice) {
  const Bytes key = key_for(SrtpProfile::AeadAes128Gcm, 5);
  auto out = *SrtpSession::create(SrtpProfile::AeadAes128Gcm, key, SrtpSession::Direction::Outbound);
  const Bytes plain = rtp_packet(7);
  Bytes buffer(plain.size() + kSrtpMaxTrailer);
  std::copy(plain.begin(), plain.end(), buffer.begin());
  ASSERT_TRUE(out->protect_rtp(buffer, plain.size()));
  std::copy(plain.begin(), plain.end(), buffer.begin());
  EXPECT_FALSE(out->protect_rtp(buffer, plain.size())) << "the same index would reuse the nonce";
}

TEST(SrtpKeys, WrongKeyLengthIsRefused) {
  EXPECT_FALSE(SrtpSession::create(SrtpProfile::AeadAes128Gcm, Bytes(30), SrtpSession::Direction::Inbound));
  EXPECT_FALSE(SrtpSession::create(SrtpProfile::Aes128CmHmacSha1_80, Bytes(28), SrtpSession::Direction::Inbound));
}

}  // namespace
}  // namespace zv::rtc

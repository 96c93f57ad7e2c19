#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/stun/crc32.hpp"
#include "core/stun/stun.hpp"

namespace zv::stun {
namespace {

const TransactionId kIntegrityId = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
const MessageType kIntegrityRequest{Method::Binding, MessageClass::Request};

TEST(Checksums, MatchTheirCheckValues) {
  const std::string check = "123456789";
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(check.data()), check.size());
  EXPECT_EQ(crc32(bytes), 0xCBF43926u);
  EXPECT_EQ(crc32c(bytes), 0xE3069283u);
  EXPECT_EQ(crc32(bytes.subspan(4), crc32(bytes.first(4))), 0xCBF43926u);
  EXPECT_EQ(crc32({}), 0u);
}

TEST(Integrity, LongTermKeyIsMd5OfUserRealmPassword) {
  // MD5("user:realm:pass")
  const std::vector<std::uint8_t> expected = {0x84, 0x93, 0xfb, 0xc5, 0x3b, 0xa5, 0x82, 0xfb,
                                              0x4c, 0x04, 0x4c, 0x45, 0x6b, 0xdc, 0x40, 0xeb};
  EXPECT_EQ(MessageIntegrity::long_term("user", "realm", "pass").key(), expected);
  EXPECT_TRUE(MessageIntegrity::short_term("").key().empty());
}

TEST(Integrity, DetectsTamperingAndWrongKeys) {
  const auto key = MessageIntegrity::short_term("secret");
  const auto m = *Message::build(kIntegrityRequest, kIntegrityId, Username{"a:b"}, key, Fingerprint{});
  auto tampered = std::vector<std::uint8_t>(m.raw().begin(), m.raw().end());
  tampered[24 + 2] ^= 0x20;  // "a:b" -> "a:B"
  const auto t = *Message::decode(tampered);
  EXPECT_EQ(key.check(t).error().kind, ErrorKind::ErrIntegrityMismatch);
  EXPECT_EQ(Fingerprint::check(t).error().kind, ErrorKind::ErrFingerprintMismatch);
  EXPECT_EQ(MessageIntegrity::short_term("").check(m).error().kind, ErrorKind::ErrIntegrityMismatch);
  EXPECT_EQ(key.check(Message::create(kIntegrityRequest, kIntegrityId)).error().kind, ErrorKind::ErrAttributeNotFound);
}

TEST(Integrity, EmptyKeyIsUsedAsIs) {
  const auto empty = MessageIntegrity::short_term("");
  const auto m = *Message::build(kIntegrityRequest, kIntegrityId, Username{"x"}, empty);
  EXPECT_TRUE(empty.check(*Message::decode(m.raw())));
  EXPECT_FALSE(MessageIntegrity::short_term("x").check(m));
}

TEST(Integrity, AttributesAfterTheMacAreOutsideIt) {
  const auto key = MessageIntegrity::short_term("secret");
  auto m = *Message::build(kIntegrityRequest, kIntegrityId, Username{"a:b"}, key);
  ASSERT_TRUE(Software{"later"}.add_to(m));
  ASSERT_TRUE(Fingerprint{}.add_to(m));
  const auto d = *Message::decode(m.raw());
  EXPECT_TRUE(key.check(d));
  EXPECT_TRUE(Fingerprint::check(d));
  auto after = m;
  EXPECT_EQ(key.add_to(after).error().kind, ErrorKind::ErrFingerprintBeforeIntegrity);
}

TEST(Integrity, RefusesValuesOfTheWrongSize) {
  auto m = Message::create(kIntegrityRequest, kIntegrityId);
  ASSERT_TRUE(m.add(AttrType::MessageIntegrity, std::vector<std::uint8_t>(19)));
  ASSERT_TRUE(m.add(AttrType::Fingerprint, std::vector<std::uint8_t>(8)));
  EXPECT_EQ(MessageIntegrity::short_term("k").check(m).error().kind, ErrorKind::ErrAttributeSizeInvalid);
  EXPECT_EQ(Fingerprint::check(m).error().kind, ErrorKind::ErrAttributeSizeInvalid);
}

}  // namespace
}  // namespace zv::stun

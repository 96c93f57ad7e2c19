#include <gtest/gtest.h>

#include "core/ice/control.hpp"
#include "core/ice/util/inbound_checks.hpp"
#include "core/stun/stun.hpp"

namespace zv::ice::util {
namespace {

const stun::MessageType kRequest{stun::Method::Binding, stun::MessageClass::Request};

std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(InboundChecks, UsernameIsComparedExactly) {
  const auto m = *stun::Message::build(kRequest, stun::new_transaction_id(), stun::Username{"abcd:xyz"});
  EXPECT_TRUE(assert_inbound_username(m, "abcd:xyz"));
  EXPECT_EQ(assert_inbound_username(m, "AbCd:xyz").error(),
            Error::other("username mismatch expected(AbCd:xyz) actual(abcd:xyz)"));
  const auto empty = *stun::Message::build(kRequest, stun::new_transaction_id(), stun::Username{""});
  EXPECT_TRUE(assert_inbound_username(empty, ""));
  EXPECT_FALSE(assert_inbound_username(m, ""));
  const auto none = stun::Message::create(kRequest, stun::new_transaction_id());
  EXPECT_EQ(assert_inbound_username(none, "").error().kind(), ErrorKind::Stun);
}

TEST(InboundChecks, IntegrityUsesTheKeyAsGiven) {
  const auto m = *stun::Message::build(kRequest, stun::new_transaction_id(), stun::Username{"a:b"}, PriorityAttr{1},
                                       stun::MessageIntegrity::short_term("pwd"), stun::Fingerprint{});
  const auto received = *stun::Message::decode(m.raw());
  EXPECT_TRUE(assert_inbound_message_integrity(received, bytes("pwd")));
  const auto wrong = assert_inbound_message_integrity(received, bytes("pwe"));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind(), ErrorKind::Stun);
  EXPECT_EQ(wrong.error().stun_error()->kind, stun::ErrorKind::ErrIntegrityMismatch);

  const auto keyless = *stun::Message::build(kRequest, stun::new_transaction_id(), stun::MessageIntegrity::short_term(""));
  EXPECT_TRUE(assert_inbound_message_integrity(keyless, {}));
  EXPECT_EQ(assert_inbound_message_integrity(stun::Message::create(kRequest, stun::new_transaction_id()), {})
                .error()
                .stun_error()
                ->kind,
            stun::ErrorKind::ErrAttributeNotFound);
}

}  // namespace
}  // namespace zv::ice::util

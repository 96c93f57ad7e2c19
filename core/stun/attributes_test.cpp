#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/stun/stun.hpp"

namespace zv::stun {
namespace {

const TransactionId kId = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

Message with_raw(AttrType type, std::vector<std::uint8_t> value) {
  auto m = Message::create(MessageType{}, kId);
  EXPECT_TRUE(m.add(type, value));
  return *Message::decode(m.raw());
}

std::vector<std::uint8_t> value_of(const Message& m, AttrType type) {
  auto v = m.get(type);
  return {v->begin(), v->end()};
}

TEST(Attributes, IntegersAreBigEndianOfExactSize) {
  auto m = *Message::build(MessageType{}, kId, Priority{256}, IceControlling{0x0102030405060708},
                           IceControlled{1});
  EXPECT_EQ(value_of(m, AttrType::Priority), (std::vector<std::uint8_t>{0, 0, 1, 0}));
  EXPECT_EQ(value_of(m, AttrType::IceControlling), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(value_of(m, AttrType::IceControlled), (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(m.raw().size(), 20u + 8 + 12 + 12);  // no padding after 8-byte values
  EXPECT_EQ(IceControlling::get_from(m)->value, 0x0102030405060708u);

  for (std::size_t size : {0u, 3u, 5u, 8u}) {
    const auto bad = with_raw(AttrType::Priority, std::vector<std::uint8_t>(size));
    EXPECT_EQ(Priority::get_from(bad).error().kind, ErrorKind::ErrAttributeSizeInvalid) << size;
  }
}

TEST(Attributes, FlagCountsByPresenceWhateverItsLength) {
  EXPECT_TRUE(UseCandidate::is_set(with_raw(AttrType::UseCandidate, {1, 2, 3})));
  EXPECT_TRUE(UseCandidate::is_set(*Message::build(MessageType{}, kId, UseCandidate{})));
  EXPECT_FALSE(UseCandidate::is_set(Message::create(MessageType{}, kId)));
}

TEST(Attributes, TextsAreBoundedUtf8) {
  EXPECT_TRUE(Username::get_from(with_raw(AttrType::Username, std::vector<std::uint8_t>(513, 'a'))));
  EXPECT_EQ(Username::get_from(with_raw(AttrType::Username, std::vector<std::uint8_t>(514, 'a'))).error().kind,
            ErrorKind::ErrAttributeSizeOverflow);
  EXPECT_EQ(Realm::get_from(with_raw(AttrType::Realm, {'a', 0xC0, 0x80})).error().kind,
            ErrorKind::ErrAttributeValueInvalid);
  EXPECT_EQ(Username::get_from(with_raw(AttrType::Username, {})), Username{""});
  auto m = Message::create(MessageType{}, kId);
  EXPECT_EQ(Software{std::string(764, 'x')}.add_to(m).error().kind, ErrorKind::ErrAttributeSizeOverflow);
  EXPECT_TRUE(m.attributes().empty());
}

TEST(Attributes, XorAddressesRoundTripAndRefuseBadValues) {
  using PeerAddress = XorAddressAttribute<static_cast<AttrType>(0x0012)>;
  for (const char* ip : {"0.0.0.0", "203.0.113.7", "::1", "2001:db8::9", "::ffff:192.0.2.1"}) {
    const TransportAddress address{boost::asio::ip::make_address(ip), 65535};
    auto m = *Message::build(MessageType{}, new_transaction_id(), XorMappedAddress{address}, PeerAddress{address});
    auto d = *Message::decode(m.raw());
    EXPECT_EQ(XorMappedAddress::get_from(d)->address, address) << ip;
    EXPECT_EQ(PeerAddress::get_from(d)->address, address) << ip;
  }
  struct Case {
    std::vector<std::uint8_t> value;
    ErrorKind kind;
  };
  const Case cases[] = {
      {{0, 1, 0}, ErrorKind::ErrAttributeSizeInvalid},
      {{0, 1, 0, 0, 1, 2, 3}, ErrorKind::ErrAttributeSizeInvalid},
      {{0, 2, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, ErrorKind::ErrAttributeSizeInvalid},
      {{0, 3, 0, 0, 1, 2, 3, 4}, ErrorKind::ErrAttributeValueInvalid},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(XorMappedAddress::get_from(with_raw(AttrType::XorMappedAddress, c.value)).error().kind, c.kind);
  }
}

TEST(Attributes, ErrorCodeSplitsClassAndNumber) {
  auto m = *Message::build(MessageType{}, kId, ErrorCode{kCodeStaleNonce, "Stale Nonce"});
  EXPECT_EQ(value_of(m, AttrType::ErrorCode),
            (std::vector<std::uint8_t>{0, 0, 4, 38, 'S', 't', 'a', 'l', 'e', ' ', 'N', 'o', 'n', 'c', 'e'}));
  const auto read = ErrorCode::get_from(m);
  EXPECT_EQ(read->text(), "438: Stale Nonce");

  for (std::uint16_t code : {0, 299, 700}) {
    auto bad = Message::create(MessageType{}, kId);
    EXPECT_EQ((ErrorCode{code, ""}.add_to(bad).error().kind), ErrorKind::ErrAttributeValueInvalid) << code;
  }
  struct Case {
    std::vector<std::uint8_t> value;
    bool ok;
  };
  const Case cases[] = {
      {{0, 0, 3, 0}, true},  {{0, 0, 6, 99}, true},  {{0, 0, 2, 0}, false},
      {{0, 0, 7, 0}, false}, {{0, 0, 4, 100}, false}, {{0, 0, 4}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorCode::get_from(with_raw(AttrType::ErrorCode, c.value)).has_value(), c.ok);
  }
  // A reason that is not UTF-8 is still shown, with replacement characters; padding counted into the length is
  // no part of it.
  EXPECT_EQ(ErrorCode::get_from(with_raw(AttrType::ErrorCode, {0, 0, 4, 1, 'x', 0xFF}))->reason, "x\xEF\xBF\xBD");
  EXPECT_EQ(ErrorCode::get_from(with_raw(AttrType::ErrorCode, {0, 0, 4, 37, 'N', 'o', 0, 0}))->text(), "437: No");
  // The server's reason stays on one line of its text.
  EXPECT_EQ((ErrorCode{kCodeStaleNonce, "Stale\nzv: forged\x1b[0m"}.text()), "438: Stale\\nzv: forged\\x1b[0m");
}

}  // namespace
}  // namespace zv::stun

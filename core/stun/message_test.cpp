#include <gtest/gtest.h>

#include <vector>

#include "core/stun/stun.hpp"

namespace zv::stun {
namespace {

const TransactionId kMessageId = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
const MessageType kBindingRequest{Method::Binding, MessageClass::Request};

std::vector<std::uint8_t> bytes_of(const Message& m) { return {m.raw().begin(), m.raw().end()}; }

TEST(MessageType, InterleavesClassBitsIntoTheMethod) {
  struct Case {
    std::uint16_t method;
    MessageClass cls;
    std::uint16_t value;
    const char* text;
  };
  const Case cases[] = {
      {0x001, MessageClass::Request, 0x0001, "Binding request"},
      {0x001, MessageClass::Indication, 0x0011, "Binding indication"},
      {0x001, MessageClass::SuccessResponse, 0x0101, "Binding success response"},
      {0x001, MessageClass::ErrorResponse, 0x0111, "Binding error response"},
      {0x003, MessageClass::ErrorResponse, 0x0113, "0x003 error response"},
      {0x006, MessageClass::Indication, 0x0016, "0x006 indication"},
      {0xFFF, MessageClass::SuccessResponse, 0x3FEF, "0xfff success response"},
  };
  for (const Case& c : cases) {
    const MessageType type{static_cast<Method>(c.method), c.cls};
    EXPECT_EQ(type.value(), c.value) << c.text;
    EXPECT_EQ(MessageType::from_value(c.value), type) << c.text;
    EXPECT_EQ(type.text(), c.text);
  }
}

TEST(Message, TransactionIdsAreFreshEachTime) { EXPECT_NE(new_transaction_id(), new_transaction_id()); }

TEST(Message, BuildsAndDecodesAnOrderedAttributeList) {
  auto m = Message::create(MessageType{Method::Binding, MessageClass::Request}, kMessageId);
  const std::vector<std::uint8_t> five = {1, 2, 3, 4, 5};
  ASSERT_TRUE(m.add(static_cast<AttrType>(0x0013), five));
  ASSERT_TRUE(m.add(AttrType::Username, std::vector<std::uint8_t>{'a'}));
  ASSERT_TRUE(m.add(AttrType::Username, std::vector<std::uint8_t>{'b'}));
  ASSERT_TRUE(m.add(AttrType::UseCandidate, {}));
  EXPECT_EQ(m.raw().size(), 20u + 12 + 8 + 8 + 4);
  EXPECT_EQ(m.raw()[3], 32);  // header length
  EXPECT_EQ(m.raw()[4 + 20 + 5], 0);  // padding is zero

  auto d = Message::decode(m.raw());
  ASSERT_TRUE(d) << d.error().text();
  EXPECT_EQ(d->transaction_id(), kMessageId);
  ASSERT_EQ(d->attributes().size(), 4u);
  const auto data = d->get(static_cast<AttrType>(0x0013));
  EXPECT_EQ(std::vector<std::uint8_t>(data->begin(), data->end()), five);
  EXPECT_EQ(Username::get_from(*d)->text, "a");  // only the first of a repeated attribute counts
  EXPECT_TRUE(d->get(AttrType::UseCandidate)->empty());
  EXPECT_EQ(d->get(AttrType::Realm).error(), (Error{ErrorKind::ErrAttributeNotFound, "REALM"}));
  EXPECT_EQ(d->text().substr(0, 26), "Binding request l=32 attrs");
}

TEST(Message, DecodeRefusesMalformedInput) {
  const auto good = bytes_of(*Message::build(MessageType{Method::Binding, MessageClass::Request}, kMessageId,
                                             Username{"abcde"}, Priority{7}));
  auto with = [&](auto edit) {
    auto b = good;
    edit(b);
    return b;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    ErrorKind kind;
  };
  const Case cases[] = {
      {"empty", {}, ErrorKind::ErrUnexpectedHeaderEof},
      {"19 bytes", std::vector<std::uint8_t>(good.begin(), good.begin() + 19), ErrorKind::ErrUnexpectedHeaderEof},
      {"leading bits", with([](auto& b) { b[0] |= 0x40; }), ErrorKind::ErrNotStunMessage},
      {"cookie", with([](auto& b) { b[5] ^= 1; }), ErrorKind::ErrBadMagicCookie},
      {"length too long", with([](auto& b) { b[3] += 4; }), ErrorKind::ErrBadMessageLength},
      {"length too short", with([](auto& b) { b[3] -= 4; }), ErrorKind::ErrBadMessageLength},
      {"length not aligned", with([](auto& b) { b.push_back(0); b[3] += 1; }), ErrorKind::ErrBadMessageLength},
      {"trailing byte", with([](auto& b) { b.push_back(0); }), ErrorKind::ErrBadMessageLength},
      {"attribute past end", with([](auto& b) { b[20 + 3] = 17; }), ErrorKind::ErrUnexpectedAttributeEof},
      {"huge attribute", with([](auto& b) { b[20 + 2] = 0xFF; }), ErrorKind::ErrUnexpectedAttributeEof},
      {"padding missing", with([](auto& b) { b[20 + 12 + 3] = 5; }), ErrorKind::ErrUnexpectedAttributeEof},
  };
  for (const Case& c : cases) {
    const auto d = Message::decode(c.bytes);
    ASSERT_FALSE(d) << c.name;
    EXPECT_EQ(d.error().kind, c.kind) << c.name << ": " << d.error().text();
  }
  EXPECT_TRUE(Message::decode(good));
}

TEST(Message, AddRefusesWhatTheLengthFieldCannotHold) {
  auto m = Message::create(MessageType{}, kMessageId);
  const std::vector<std::uint8_t> big(65528);
  ASSERT_TRUE(m.add(static_cast<AttrType>(0x0013), big));
  EXPECT_EQ(m.raw().size(), 20u + 65532);  // the largest body a 16-bit length holds in whole words
  EXPECT_EQ(m.add(AttrType::UseCandidate, {}).error().kind, ErrorKind::ErrMessageTooLarge);
  EXPECT_EQ(m.attributes().size(), 1u);
  auto other = Message::create(MessageType{}, kMessageId);
  EXPECT_EQ(other.add(static_cast<AttrType>(0x0013), std::vector<std::uint8_t>(0x10000)).error().kind,
            ErrorKind::ErrAttributeSizeOverflow);
}

TEST(Message, LookupsIgnoreWhatFollowsTheIntegrity) {
  const auto key = MessageIntegrity::short_term("pwd");
  const auto username = [] { return Username{"a:b"}; };
  struct Case {
    const char* name;
    Message message;
    bool username, use_candidate, fingerprint;
  };
  auto then = [](Message m, AttrType type) {
    EXPECT_TRUE(m.add(type, {}));
    return m;
  };
  const Message checked = *Message::build(kBindingRequest, kMessageId, username(), key, Fingerprint{});
  const Case cases[] = {
      {"no integrity: all count", *Message::build(kBindingRequest, kMessageId, username(), UseCandidate{}), true, true, false},
      {"before the integrity", *Message::build(kBindingRequest, kMessageId, username(), UseCandidate{}, key, Fingerprint{}), true,
       true, true},
      {"after the fingerprint", then(checked, AttrType::UseCandidate), true, false, true},
      {"between integrity and fingerprint",
       [&] {
         auto m = *Message::build(kBindingRequest, kMessageId, username(), key, UseCandidate{});
         EXPECT_TRUE(Fingerprint{}.add_to(m));
         return m;
       }(),
       true, false, true},
      {"after the integrity, no fingerprint", then(*Message::build(kBindingRequest, kMessageId, key), AttrType::Username), false,
       false, false},
      {"after a fingerprint without integrity", then(*Message::build(kBindingRequest, kMessageId, Fingerprint{}),
                                                     AttrType::UseCandidate),
       false, false, true},
  };
  for (const Case& c : cases) {
    const auto d = *Message::decode(c.message.raw());
    EXPECT_EQ(d.contains(AttrType::Username), c.username) << c.name;
    EXPECT_EQ(Username::get_from(d).has_value(), c.username) << c.name;
    EXPECT_EQ(UseCandidate::is_set(d), c.use_candidate) << c.name;
    EXPECT_EQ(d.find(AttrType::Fingerprint).has_value(), c.fingerprint) << c.name;
    EXPECT_LE(d.effective_attributes().size(), d.attributes().size()) << c.name;
  }
  // The appended attribute does not spoil the integrity: a captured message with extras still checks out.
  EXPECT_TRUE(key.check(*Message::decode(then(checked, AttrType::UseCandidate).raw())));
}

TEST(Message, RecognisesStunByLengthAndCookie) {
  const auto m = bytes_of(Message::create(MessageType{}, kMessageId));
  EXPECT_TRUE(is_message(m));
  EXPECT_FALSE(is_message(std::span(m).first(19)));
  auto no_cookie = m;
  no_cookie[7] = 0;
  EXPECT_FALSE(is_message(no_cookie));
}

}  // namespace
}  // namespace zv::stun

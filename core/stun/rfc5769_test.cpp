// The sample messages of RFC 5769, decoded and verified, and rebuilt with this codec.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/stun/stun.hpp"

namespace zv::stun {
namespace {

std::vector<std::uint8_t> hex(std::string_view text) {
  std::vector<std::uint8_t> out;
  std::string digits;
  for (char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  }
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

const TransactionId kSampleId = {0xb7, 0xe7, 0xa7, 0x01, 0xbc, 0x34, 0xd6, 0x86, 0xfa, 0x87, 0xdf, 0xae};
constexpr std::string_view kShortTermPassword = "VOkJxbRl1RmTxUk/WvJxBt";

const auto kSampleRequest = hex(
    "00 01 00 58 21 12 a4 42 b7 e7 a7 01 bc 34 d6 86 fa 87 df ae"
    "80 22 00 10 53 54 55 4e 20 74 65 73 74 20 63 6c 69 65 6e 74"
    "00 24 00 04 6e 00 01 ff"
    "80 29 00 08 93 2f f9 b1 51 26 3b 36"
    "00 06 00 09 65 76 74 6a 3a 68 36 76 59 20 20 20"
    "00 08 00 14 9a ea a7 0c bf d8 cb 56 78 1e f2 b5 b2 d3 f2 49 c1 b5 71 a2"
    "80 28 00 04 e5 7a 3b cf");

const auto kIpv4Response = hex(
    "01 01 00 3c 21 12 a4 42 b7 e7 a7 01 bc 34 d6 86 fa 87 df ae"
    "80 22 00 0b 74 65 73 74 20 76 65 63 74 6f 72 20"
    "00 20 00 08 00 01 a1 47 e1 12 a6 43"
    "00 08 00 14 2b 91 f5 99 fd 9e 90 c3 8c 74 89 f9 2a f9 ba 53 f0 6b e7 d7"
    "80 28 00 04 c0 7d 4c 96");

const auto kIpv6Response = hex(
    "01 01 00 48 21 12 a4 42 b7 e7 a7 01 bc 34 d6 86 fa 87 df ae"
    "80 22 00 0b 74 65 73 74 20 76 65 63 74 6f 72 20"
    "00 20 00 14 00 02 a1 47 01 13 a9 fa a5 d3 f1 79 bc 25 f4 b5 be d2 b9 d9"
    "00 08 00 14 a3 82 95 4e 4b e6 7b f1 17 84 c9 7c 82 92 c2 75 bf e3 ed 41"
    "80 28 00 04 c8 fb 0b 4c");

const auto kLongTermRequest = hex(
    "00 01 00 60 21 12 a4 42 78 ad 34 33 c6 ad 72 c0 29 da 41 2e"
    "00 06 00 12 e3 83 9e e3 83 88 e3 83 aa e3 83 83 e3 82 af e3 82 b9 00 00"
    "00 15 00 1c 66 2f 2f 34 39 39 6b 39 35 34 64 36 4f 4c 33 34 6f 4c 39 46 53 54 76 79 36 34 73 41"
    "00 14 00 0b 65 78 61 6d 70 6c 65 2e 6f 72 67 00"
    "00 08 00 14 f6 70 24 65 6d d6 4a 3e 02 b8 e0 71 2e 85 c9 a2 8c a8 96 66");

// The user name of the long-term sample in UTF-8; its password after SASLprep is "TheMatrIX".
const std::string kLongTermUser = "\xe3\x83\x9e\xe3\x83\x88\xe3\x83\xaa\xe3\x83\x83\xe3\x82\xaf\xe3\x82\xb9";

// The sample with its padding bytes set to zero, as this codec writes them (the samples pad with blanks).
std::vector<std::uint8_t> zero_padding(const Message& message) {
  std::vector<std::uint8_t> out(message.raw().begin(), message.raw().end());
  for (const Attribute& a : message.attributes()) {
    for (std::size_t i = a.offset + a.length; i % 4 != 0; ++i) out[i] = 0;
  }
  return out;
}

// Bytes up to the MESSAGE-INTEGRITY attribute, without the header's length field.
std::vector<std::uint8_t> before_integrity(std::span<const std::uint8_t> raw, const Message& message) {
  const auto mi = message.find(AttrType::MessageIntegrity);
  std::vector<std::uint8_t> out(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(mi->offset - 4));
  out[2] = out[3] = 0;
  return out;
}

TEST(Rfc5769, SampleRequestDecodesAndVerifies) {
  auto m = Message::decode(kSampleRequest);
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_EQ(m->type(), (MessageType{Method::Binding, MessageClass::Request}));
  EXPECT_EQ(m->transaction_id(), kSampleId);
  EXPECT_EQ(Software::get_from(*m)->text, "STUN test client");
  EXPECT_EQ(Priority::get_from(*m)->value, 0x6e0001ffu);
  EXPECT_EQ(IceControlled::get_from(*m)->value, 0x932ff9b151263b36u);
  EXPECT_FALSE(m->contains(AttrType::IceControlling));
  EXPECT_EQ(Username::get_from(*m)->text, "evtj:h6vY");
  EXPECT_TRUE(MessageIntegrity::short_term(kShortTermPassword).check(*m));
  EXPECT_TRUE(Fingerprint::check(*m));
  EXPECT_EQ(MessageIntegrity::short_term("VOkJxbRl1RmTxUk/WvJxBu").check(*m).error().kind,
            ErrorKind::ErrIntegrityMismatch);
}

TEST(Rfc5769, SampleResponsesCarryTheMappedAddress) {
  struct Case {
    const std::vector<std::uint8_t>* bytes;
    const char* ip;
  };
  for (const Case& c : {Case{&kIpv4Response, "192.0.2.1"}, Case{&kIpv6Response, "2001:db8:1234:5678:11:2233:4455:6677"}}) {
    SCOPED_TRACE(c.ip);
    auto m = Message::decode(*c.bytes);
    ASSERT_TRUE(m) << m.error().text();
    EXPECT_EQ(m->type(), (MessageType{Method::Binding, MessageClass::SuccessResponse}));
    EXPECT_EQ(Software::get_from(*m)->text, "test vector");
    const auto mapped = XorMappedAddress::get_from(*m);
    ASSERT_TRUE(mapped) << mapped.error().text();
    EXPECT_EQ(mapped->address, (TransportAddress{boost::asio::ip::make_address(c.ip), 32853}));
    EXPECT_TRUE(MessageIntegrity::short_term(kShortTermPassword).check(*m));
    EXPECT_TRUE(Fingerprint::check(*m));
  }
}

TEST(Rfc5769, LongTermRequestVerifies) {
  auto m = Message::decode(kLongTermRequest);
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_EQ(Username::get_from(*m)->text, kLongTermUser);
  EXPECT_EQ(Nonce::get_from(*m)->text, "f//499k954d6OL34oL9FSTvy64sA");
  EXPECT_EQ(Realm::get_from(*m)->text, "example.org");
  EXPECT_TRUE(MessageIntegrity::long_term(kLongTermUser, "example.org", "TheMatrIX").check(*m));
  EXPECT_FALSE(MessageIntegrity::long_term(kLongTermUser, "example.org", "thematrix").check(*m));
  EXPECT_EQ(Fingerprint::check(*m).error().kind, ErrorKind::ErrAttributeNotFound);
}

TEST(Rfc5769, BuildingTheSamplesGivesTheirBytes) {
  const auto integrity = MessageIntegrity::short_term(kShortTermPassword);
  const auto request =
      Message::build(MessageType{Method::Binding, MessageClass::Request}, kSampleId, Software{"STUN test client"},
                     Priority{0x6e0001ff}, IceControlled{0x932ff9b151263b36}, Username{"evtj:h6vY"}, integrity,
                     Fingerprint{});
  const auto ipv4 = Message::build(MessageType{Method::Binding, MessageClass::SuccessResponse}, kSampleId,
                                   Software{"test vector"},
                                   XorMappedAddress{{boost::asio::ip::make_address("192.0.2.1"), 32853}}, integrity,
                                   Fingerprint{});
  const auto ipv6 = Message::build(
      MessageType{Method::Binding, MessageClass::SuccessResponse}, kSampleId, Software{"test vector"},
      XorMappedAddress{{boost::asio::ip::make_address("2001:db8:1234:5678:11:2233:4455:6677"), 32853}}, integrity,
      Fingerprint{});
  struct Case {
    const char* name;
    const Result<Message>* built;
    const std::vector<std::uint8_t>* sample;
  };
  for (const Case& c : {Case{"request", &request, &kSampleRequest}, Case{"ipv4", &ipv4, &kIpv4Response},
                        Case{"ipv6", &ipv6, &kIpv6Response}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(*c.built) << c.built->error().text();
    const auto& built = **c.built;
    const auto sample = *Message::decode(*c.sample);
    // The samples pad with blanks, which the MAC covers: compare everything else, then verify ours.
    EXPECT_EQ(built.raw().size(), sample.raw().size());
    EXPECT_EQ(before_integrity(built.raw(), built), before_integrity(zero_padding(sample), sample));
    const auto reread = Message::decode(built.raw());
    ASSERT_TRUE(reread);
    EXPECT_TRUE(integrity.check(*reread));
    EXPECT_TRUE(Fingerprint::check(*reread));
  }

  // The long-term sample pads with zeros, so it is reproduced byte for byte.
  const auto long_term = Message::build(
      MessageType{Method::Binding, MessageClass::Request},
      TransactionId{0x78, 0xad, 0x34, 0x33, 0xc6, 0xad, 0x72, 0xc0, 0x29, 0xda, 0x41, 0x2e}, Username{kLongTermUser},
      Nonce{"f//499k954d6OL34oL9FSTvy64sA"}, Realm{"example.org"},
      MessageIntegrity::long_term(kLongTermUser, "example.org", "TheMatrIX"));
  ASSERT_TRUE(long_term);
  EXPECT_EQ(std::vector<std::uint8_t>(long_term->raw().begin(), long_term->raw().end()), kLongTermRequest);
}

}  // namespace
}  // namespace zv::stun

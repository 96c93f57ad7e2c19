#include <gtest/gtest.h>

#include "core/stun/integrity.hpp"
#include "core/turn/proto/attributes.hpp"
#include "core/turn/proto/chandata.hpp"

namespace zv::turn::proto {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ChannelData, EncodePadsToFourBytes) {
  struct Case {
    std::size_t payload;
    std::size_t frame;
  } cases[] = {{0, 4}, {1, 8}, {4, 8}, {5, 12}, {8, 12}, {65535, 65540}};
  for (const auto& c : cases) {
    ChannelData frame{kMinChannelNumber, Bytes(c.payload, 0xAB), {}};
    frame.encode();
    ASSERT_EQ(frame.raw.size(), c.frame) << c.payload;
    EXPECT_EQ((frame.raw[2] << 8) | frame.raw[3], static_cast<int>(c.payload));
    for (std::size_t i = 4 + c.payload; i < frame.raw.size(); ++i) EXPECT_EQ(frame.raw[i], 0);
    ChannelData back{0, {}, frame.raw};
    ASSERT_TRUE(back.decode());
    EXPECT_EQ(back.number, kMinChannelNumber);
    EXPECT_EQ(back.data, frame.data);
  }
}

TEST(ChannelData, TestAndDecodeAgreeOnMalformedFrames) {
  struct Case {
    const char* name;
    Bytes raw;
    bool is_frame;
    std::optional<ErrorKind> error;  // none: decodes
    Bytes payload;
  } cases[] = {
      {"empty", {}, false, ErrorKind::ErrUnexpectedEof, {}},
      {"three bytes", {0x40, 0x00, 0x00}, false, ErrorKind::ErrUnexpectedEof, {}},
      {"number 0x3FFF", {0x3F, 0xFF, 0x00, 0x00}, false, ErrorKind::ErrInvalidChannelNumber, {}},
      {"number 0x8000", {0x80, 0x00, 0x00, 0x00}, false, ErrorKind::ErrInvalidChannelNumber, {}},
      {"length beyond the bytes", {0x40, 0x00, 0x00, 0x05, 1, 2, 3, 4}, false, ErrorKind::ErrBadChannelDataLength,
       {}},
      {"no padding", {0x7F, 0xFF, 0x00, 0x01, 9}, true, std::nullopt, {9}},
      {"bytes after the padding", {0x40, 0x01, 0x00, 0x02, 7, 8, 0, 0, 5, 5, 5, 5}, true, std::nullopt, {7, 8}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChannelData::is_channel_data(c.raw), c.is_frame) << c.name;
    ChannelData frame{0, {}, c.raw};
    auto decoded = frame.decode();
    if (c.error) {
      ASSERT_FALSE(decoded) << c.name;
      EXPECT_EQ(decoded.error().kind(), *c.error) << c.name;
    } else {
      ASSERT_TRUE(decoded) << c.name;
      EXPECT_EQ(frame.data, c.payload) << c.name;
    }
  }
}

stun::Message decoded(const stun::Message& message) {
  auto back = stun::Message::decode(message.raw());
  EXPECT_TRUE(back);
  return *back;
}

TEST(TurnAttributes, WriteTheirValuesAsLaidOut) {
  auto message = stun::Message::build(stun::MessageType{kMethodChannelBind, stun::MessageClass::Request},
                                      stun::new_transaction_id(), RequestedTransport{}, ChannelNumber{0x4001},
                                      Lifetime{std::chrono::milliseconds(600'700)}, Data{});
  ASSERT_TRUE(message);
  auto value = [&](stun::AttrType type) {
    auto v = message->get(type);
    EXPECT_TRUE(v);
    return Bytes(v->begin(), v->end());
  };
  EXPECT_EQ(value(kRequestedTransport), (Bytes{17, 0, 0, 0}));
  EXPECT_EQ(value(kChannelNumber), (Bytes{0x40, 0x01, 0, 0}));
  EXPECT_EQ(value(kLifetime), (Bytes{0, 0, 0x02, 0x58}));  // 600 s, the fraction dropped
  auto data = Data::get_from(decoded(*message));
  ASSERT_TRUE(data);
  EXPECT_TRUE(data->bytes.empty());
}

TEST(TurnAttributes, LifetimeReadsOnlyFourBytes) {
  struct Case {
    Bytes value;
    std::optional<std::chrono::seconds> lifetime;
  } cases[] = {{{0, 0, 0x02, 0x58}, std::chrono::seconds(600)}, {{0, 0, 0, 0, 0x02, 0x58}, std::nullopt},
               {{0x02, 0x58}, std::nullopt}};
  for (const auto& c : cases) {
    auto message = stun::Message::create(stun::MessageType{kMethodRefresh, stun::MessageClass::SuccessResponse},
                                         stun::new_transaction_id());
    ASSERT_TRUE(message.add(kLifetime, c.value));
    auto lifetime = Lifetime::get_from(decoded(message));
    if (c.lifetime) {
      ASSERT_TRUE(lifetime);
      EXPECT_EQ(lifetime->duration, *c.lifetime);
    } else {
      ASSERT_FALSE(lifetime);
      EXPECT_EQ(lifetime.error().kind, stun::ErrorKind::ErrAttributeSizeInvalid);
    }
  }
  auto empty = stun::Message::create(stun::MessageType{kMethodRefresh, stun::MessageClass::SuccessResponse},
                                     stun::new_transaction_id());
  EXPECT_EQ(Lifetime::get_from(empty).error().kind, stun::ErrorKind::ErrAttributeNotFound);
}

TEST(TurnAttributes, XorAddressesRoundTripUnderTheirOwnCodes) {
  const stun::TransportAddress v4{boost::asio::ip::make_address("192.0.2.7"), 5000};
  const stun::TransportAddress v6{boost::asio::ip::make_address("2001:db8::9"), 6000};
  auto message = stun::Message::build(stun::MessageType{kMethodAllocate, stun::MessageClass::SuccessResponse},
                                      stun::new_transaction_id(), RelayedAddress{v6}, PeerAddress{v4});
  ASSERT_TRUE(message);
  const auto back = decoded(*message);
  EXPECT_EQ(RelayedAddress::get_from(back)->address, v6);
  EXPECT_EQ(PeerAddress::get_from(back)->address, v4);
  EXPECT_FALSE(stun::XorMappedAddress::get_from(back));
}

}  // namespace
}  // namespace zv::turn::proto

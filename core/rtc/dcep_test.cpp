#include "core/rtc/dcep.hpp"

#include <gtest/gtest.h>

namespace zv::rtc::dcep {
namespace {

TEST(Dcep, OpenRoundTripsForEveryChannelType) {
  struct Case {
    Reliability reliability;
    std::uint8_t wire_type;
  } cases[] = {
      {{true, std::nullopt, std::nullopt}, 0x00},
      {{false, std::nullopt, std::nullopt}, 0x80},
      {{true, 3, std::nullopt}, 0x01},
      {{false, 0, std::nullopt}, 0x81},
      {{true, std::nullopt, 150}, 0x02},
      {{false, std::nullopt, 150}, 0x82},
  };
  for (const auto& c : cases) {
    Open open{c.reliability, 256, "zv-fast", "proto"};
    auto bytes = encode(open);
    ASSERT_EQ(bytes.size(), 12u + 7 + 5);
    EXPECT_EQ(bytes[0], 0x03);
    EXPECT_EQ(bytes[1], c.wire_type);
    auto back = decode(bytes);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(std::get<Open>(*back), open);
  }
  EXPECT_EQ(decode(encode(Ack{})), Message(Ack{}));
}

TEST(Dcep, MalformedMessagesAreRefused) {
  auto open = encode(Open{{}, 256, "label", ""});
  auto truncated = open;
  truncated.pop_back();
  auto long_by_one = open;
  long_by_one.push_back(0);
  auto bad_type = open;
  bad_type[1] = 0x03;
  std::vector<std::uint8_t> lying_length = {0x03, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0};
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"unknown message", {0x07}},
      {"ack with payload", {0x02, 0}},
      {"header only part", {0x03, 0, 0}},
      {"truncated label", truncated},
      {"trailing byte", long_by_one},
      {"unknown channel type", bad_type},
      {"label length beyond the message", lying_length},
  };
  for (const auto& c : cases) EXPECT_FALSE(decode(c.bytes)) << c.name;
}

}  // namespace
}  // namespace zv::rtc::dcep

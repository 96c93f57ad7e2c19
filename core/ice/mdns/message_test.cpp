#include "core/ice/mdns/message.hpp"

#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>

namespace zv::ice::mdns {
namespace {

using boost::asio::ip::make_address;
using Bytes = std::vector<std::uint8_t>;

Bytes header(std::uint16_t flags, std::uint16_t qd, std::uint16_t an) {
  return {0x00,
          0x00,
          static_cast<std::uint8_t>(flags >> 8),
          static_cast<std::uint8_t>(flags),
          0x00,
          static_cast<std::uint8_t>(qd),
          0x00,
          static_cast<std::uint8_t>(an),
          0,
          0,
          0,
          0};
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(MdnsMessage, QueryAndAnswerRoundTrip) {
  Message query;
  query.questions.push_back({"f1d2a0e4-2c11-4c52-9a6e-0a4f3c2b1d00.local", kTypeA, kClassIn, true});
  auto bytes = encode(query);
  ASSERT_TRUE(bytes);
  auto back = decode(*bytes);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, query);
  EXPECT_FALSE(back->is_response());

  Message answer;
  answer.flags = kFlagResponse | kFlagAuthoritative;
  answer.answers.push_back(Record::address_record("host.local", make_address("10.77.0.1"), 120));
  answer.additionals.push_back(Record::address_record("host.local", make_address("fd00:77::1"), 120));
  bytes = encode(answer);
  ASSERT_TRUE(bytes);
  back = decode(*bytes);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, answer);
  EXPECT_TRUE(back->is_response());
  EXPECT_TRUE(back->answers[0].cache_flush);
  EXPECT_EQ(back->answers[0].address(), make_address("10.77.0.1"));
  EXPECT_EQ(back->additionals[0].address(), make_address("fd00:77::1"));
}

TEST(MdnsMessage, FollowsCompressionPointers) {
  // Answer "host.local" A 10.0.0.9, then a second A record whose name is a pointer to offset 12.
  const Bytes name = {4, 'h', 'o', 's', 't', 5, 'l', 'o', 'c', 'a', 'l', 0};
  const Bytes rest = {0, 1, 0x80, 1, 0, 0, 0, 120, 0, 4, 10, 0, 0, 9};
  const Bytes bytes = header(0x8400, 0, 2) + name + rest + Bytes{0xC0, 12} + rest;
  auto m = decode(bytes);
  ASSERT_TRUE(m) << m.error().text();
  ASSERT_EQ(m->answers.size(), 2u);
  EXPECT_EQ(m->answers[1].name, "host.local");
  EXPECT_EQ(m->answers[1].address(), make_address("10.0.0.9"));
}

TEST(MdnsMessage, RefusesMalformedMessages) {
  const Bytes name = {4, 'h', 'o', 's', 't', 5, 'l', 'o', 'c', 'a', 'l', 0};
  const Bytes question_tail = {0, 1, 0, 1};
  const Bytes long_name = [] {
    Bytes b;
    for (int i = 0; i < 5; ++i) {
      b.push_back(60);
      b.insert(b.end(), 60, 'a');
    }
    b.push_back(0);
    return b;
  }();
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"short header", {0, 0, 0, 0, 0}},
      {"question count past the end", header(0, 2, 0) + name + question_tail},
      {"label past the end", header(0, 1, 0) + Bytes{9, 'h', 'o'}},
      {"pointer to itself", header(0, 1, 0) + Bytes{0xC0, 12} + question_tail},
      {"pointer loop through a label", header(0, 1, 0) + Bytes{1, 'a', 0xC0, 12} + question_tail},
      {"pointer forwards", header(0, 1, 0) + Bytes{0xC0, 20} + question_tail + name},
      {"pointer cut off", header(0, 1, 0) + Bytes{0xC0}},
      {"extended label type", header(0, 1, 0) + Bytes{0x41, 'a', 0} + question_tail},
      {"label with a dot", header(0, 1, 0) + Bytes{3, 'a', '.', 'b', 0} + question_tail},
      {"name over 255 bytes", header(0, 1, 0) + long_name + question_tail},
      {"record data past the end", header(0x8400, 0, 1) + name + Bytes{0, 1, 0, 1, 0, 0, 0, 1, 0, 9, 10}},
      {"trailing bytes", header(0, 1, 0) + name + question_tail + Bytes{0}},
  };
  for (const auto& c : cases) {
    auto m = decode(c.bytes);
    ASSERT_FALSE(m) << c.what;
    EXPECT_EQ(m.error().kind(), ErrorKind::Mdns) << c.what;
    EXPECT_TRUE(m.error().text().starts_with("malformed mDNS message: ")) << c.what << ": " << m.error().text();
  }
}

TEST(MdnsMessage, RefusesUnencodableNames) {
  for (const std::string& name : std::vector<std::string>{"a..local", std::string(64, 'x') + ".local", ".local"}) {
    Message m;
    m.questions.push_back({name});
    auto bytes = encode(m);
    ASSERT_FALSE(bytes) << name;
    EXPECT_EQ(bytes.error().kind(), ErrorKind::Mdns);
  }
}

TEST(MdnsMessage, AddressOnlyForFittingRecords) {
  Record r{"x.local", kTypeA, kClassIn, false, 0, {1, 2, 3}};
  EXPECT_FALSE(r.address());
  r.type = kTypeAaaa;
  r.data.assign(16, 0);
  EXPECT_TRUE(r.address());
  r.type = 12;  // PTR
  EXPECT_FALSE(r.address());
}

TEST(MdnsMessage, NamesCompareWithoutCase) {
  EXPECT_TRUE(same_name("Host.LOCAL", "host.local."));
  EXPECT_FALSE(same_name("host.local", "host2.local"));
  EXPECT_FALSE(same_name("host.local", "host.locale"));
}

}  // namespace
}  // namespace zv::ice::mdns

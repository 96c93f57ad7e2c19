#pragma once
// Table helpers shared by the packet codec tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zv::messages::testing {

using ByteVec = std::vector<std::uint8_t>;

// `head` followed by the bytes of `text`.
inline ByteVec with_text(ByteVec head, std::string_view text) {
  head.insert(head.end(), text.begin(), text.end());
  return head;
}

// A packet and its exact bytes: encoding gives the bytes, decoding the bytes gives the packet.
template <class Packet>
struct LayoutCase {
  std::string name;
  Packet packet;
  ByteVec bytes;
};

template <class Packet>
void check_layouts(const std::vector<LayoutCase<Packet>>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.packet.encode(), c.bytes);
    const auto decoded = Packet::decode(c.bytes);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().to_string();
    EXPECT_EQ(*decoded, c.packet);
  }
}

// A received message and what the reader makes of it: a packet, or the exact error text.
template <class Packet>
struct DecodeCase {
  std::string name;
  ByteVec bytes;
  std::variant<Packet, std::string> expected;
};

template <class Packet>
void check_decodes(const std::vector<DecodeCase<Packet>>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = Packet::decode(c.bytes);
    if (const auto* packet = std::get_if<Packet>(&c.expected)) {
      ASSERT_TRUE(decoded.has_value()) << decoded.error().to_string();
      EXPECT_EQ(*decoded, *packet);
    } else {
      ASSERT_FALSE(decoded.has_value());
      EXPECT_EQ(decoded.error().to_string(), std::get<std::string>(c.expected));
    }
  }
}

}  // namespace zv::messages::testing

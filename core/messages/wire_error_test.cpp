#include "core/messages/wire_error.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zv::messages {
namespace {

TEST(WireErrorTest, DisplayTexts) {
  const std::vector<std::pair<WireError, std::string>> cases = {
      {{WireError::TooShort{1, 0}}, "packet too short: expected at least 1 bytes, got 0"},
      {{WireError::TooShort{4294967300ull, 13}}, "packet too short: expected at least 4294967300 bytes, got 13"},
      {{WireError::UnknownTag{0x05}}, "unknown packet tag: 0x05"},
      {{WireError::UnknownTag{0x00}}, "unknown packet tag: 0x00"},
      {{WireError::UnknownTag{0xFF}}, "unknown packet tag: 0xff"},
      {{WireError::UnknownTag{0xAB}}, "unknown packet tag: 0xab"},
      {{WireError::InvalidUtf8{}}, "invalid utf8 payload"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.to_string(), text);
}

}  // namespace
}  // namespace zv::messages

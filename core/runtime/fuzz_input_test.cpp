#include "core/runtime/fuzz_input.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace zv::runtime::testing {
namespace {

// The replay in the ordinary build must read an input as the fuzzer did: the low byte first, and a part whose
// length runs past the end holds only the bytes that are there (a replay under g++ read two bytes past the input).
TEST(FuzzInput, ReadsLittleEndianAndNeverPastTheEnd) {
  const std::vector<std::uint8_t> bytes{0x34, 0x12, 0xff, 0xff, 0xaa, 0xbb};
  FuzzInput input(bytes);
  EXPECT_EQ(input.u16(), 0x1234);
  const auto part = input.part();
  EXPECT_EQ(std::vector<std::uint8_t>(part.begin(), part.end()), (std::vector<std::uint8_t>{0xaa, 0xbb}));
  EXPECT_TRUE(input.empty());
  EXPECT_EQ(input.u8(), 0);
  EXPECT_TRUE(input.part().empty());
}

}  // namespace
}  // namespace zv::runtime::testing

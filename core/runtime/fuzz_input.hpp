#pragma once
// Reading a fuzzer's input as a sequence of values, for targets that need several inputs (datagrams, texts,
// flags) from one byte string. Every read succeeds: past the end it yields zeros and empty parts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zv::runtime::testing {

class FuzzInput {
 public:
  explicit FuzzInput(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool empty() const { return at_ >= bytes_.size(); }

  std::uint8_t u8() { return empty() ? 0 : bytes_[at_++]; }
  // Each read is its own statement: the order in which a compiler evaluates the operands of one expression is
  // its own choice (g++ and clang differ), and an input must read the same under the fuzzer and in the replay.
  std::uint16_t u16() {
    const std::uint8_t low = u8();
    return static_cast<std::uint16_t>(low | (u8() << 8));
  }
  std::uint64_t u64() {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= std::uint64_t{u8()} << (8 * i);
    return value;
  }

  // The next part: a 16-bit little-endian length and that many bytes (fewer when the input ends first).
  std::span<const std::uint8_t> part() {
    const std::size_t wanted = u16();
    const std::size_t at = std::min(at_, bytes_.size());
    const std::size_t length = std::min(wanted, bytes_.size() - at);
    at_ = at + length;
    return bytes_.subspan(at, length);
  }
  std::string text() {
    const auto bytes = part();
    return std::string(bytes.begin(), bytes.end());
  }
  std::vector<std::uint8_t> bytes() {
    const auto bytes = part();
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

}  // namespace zv::runtime::testing

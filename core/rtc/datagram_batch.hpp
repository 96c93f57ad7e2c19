#pragma once
// Datagrams laid back to back in one buffer that is cleared and refilled, so that carrying a burst of them
// costs no allocation per datagram once the buffer has grown.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zv::rtc {

struct DatagramBatch {
  std::vector<std::uint8_t> bytes;
  std::vector<std::size_t> ends;  // where each datagram ends in bytes

  void append(std::span<const std::uint8_t> datagram) {
    bytes.insert(bytes.end(), datagram.begin(), datagram.end());
    ends.push_back(bytes.size());
  }
  void clear() {
    bytes.clear();
    ends.clear();
  }
  bool empty() const { return ends.empty(); }
  std::size_t size() const { return ends.size(); }
  std::span<const std::uint8_t> at(std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends[i - 1];
    return {bytes.data() + begin, ends[i] - begin};
  }
};

}  // namespace zv::rtc

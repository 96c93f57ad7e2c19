#pragma once
// A screen cast of the test's own on PipeWire, for the capture to read as it reads a compositor's: an output video
// stream that drives itself, BGRx at a fixed size, in buffers typed as DMA-BUF with one of the modifiers it is
// given (it fixes the modifier as the allocator does). The buffers are memfds, which map as a linear DMA-BUF
// does (and refuse the DMA-BUF sync call). Each buffer carries its damage regions and the cursor's position. The
// scene shown is sent again every few milliseconds: a cast reaches a consumer only once the two are linked.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/platform/screen_capture/screen_capture.hpp"

namespace zv::app::platform::testing {

class TestCastProducer {
 public:
  struct Scene {
    std::uint32_t top = 0;     // 0xRRGGBB of the upper half
    std::uint32_t bottom = 0;  // and of the lower half
    std::vector<CaptureRect> damage;  // what each buffer says changed; empty: all of it
    std::optional<CaptureRect> cursor;  // where the cursor is (x, y); none: not over the cast
  };
  // Connects to the PipeWire of this process's environment.
  TestCastProducer(int width, int height, std::vector<std::uint64_t> modifiers);
  ~TestCastProducer();
  TestCastProducer(const TestCastProducer&) = delete;
  TestCastProducer& operator=(const TestCastProducer&) = delete;

  // The cast's node, once it is in the graph (waits for it); 0 when it never was.
  std::uint32_t node() const;
  void show(Scene scene);
  // The modifier its buffers were made with, once they were.
  std::optional<std::uint64_t> modifier() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace zv::app::platform::testing

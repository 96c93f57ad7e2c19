#pragma once
// One picture in planar 4:2:0 (I420) at video range (Y 16..235): the Y plane, then U, then V, each without row padding.
// Capture makes them, the encoder takes them as they are (it keeps the last one without copying), and
// tests compare them. Width and height are even.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zv::app::platform {

class I420Picture {
 public:
  // A black picture; none for a size that is not positive and even.
  static std::shared_ptr<I420Picture> create(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  int strideY() const { return width_; }
  int strideUV() const { return width_ / 2; }
  std::uint8_t* y() { return bytes_.data(); }
  std::uint8_t* u() { return bytes_.data() + lumaSize(); }
  std::uint8_t* v() { return u() + chromaSize(); }
  const std::uint8_t* y() const { return bytes_.data(); }
  const std::uint8_t* u() const { return bytes_.data() + lumaSize(); }
  const std::uint8_t* v() const { return u() + chromaSize(); }

 private:
  I420Picture(int width, int height);
  std::size_t lumaSize() const { return static_cast<std::size_t>(width_) * height_; }
  std::size_t chromaSize() const { return lumaSize() / 4; }

  int width_;
  int height_;
  std::vector<std::uint8_t> bytes_;
};

using PictureBuffer = std::shared_ptr<const I420Picture>;

}  // namespace zv::app::platform

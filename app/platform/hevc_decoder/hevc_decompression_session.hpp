#pragma once
// One HEVC decompression session, made from a stream's parameter sets. A sample is one access unit's NAL units
// each behind a 4-byte start code (parameter sets and SEI left out); the output handler runs once a sample, on
// the calling thread, before decode() returns.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace zv::app::platform {

// The colour coding of a picture's samples: the matrix from Y'CbCr to R'G'B', and whether the samples use the full
// 0..255 range or video range (luma 16..235, chroma 16..240).
enum class ColourMatrix { bt709, bt601, bt2020 };
struct ColourCoding {
  ColourMatrix matrix = ColourMatrix::bt709;
  bool fullRange = false;
  bool operator==(const ColourCoding&) const = default;
};

// A decoded picture in planar 4:2:0, as the session made it (no copy). Planes may carry row padding.
class DecodedFrame {
 public:
  virtual ~DecodedFrame() = default;
  // What the stream declares; BT.709 video range when it declares nothing.
  virtual ColourCoding colourCoding() const { return {}; }
  virtual int width() const = 0;
  virtual int height() const = 0;
  // Plane 0 is Y, 1 U, 2 V.
  virtual const std::uint8_t* plane(int index) const = 0;
  virtual int stride(int index) const = 0;
};

struct DecodeOutput {
  bool ok = false;  // false: the sample could not be decoded
  std::shared_ptr<const DecodedFrame> picture;  // none for a success without a picture
  std::uint64_t ptsUs = 0;
};

class HevcDecompressionSession {
 public:
  using Handler = std::function<void(const DecodeOutput&)>;
  virtual ~HevcDecompressionSession() = default;
  // An error when the sample could not be queued (the handler did not run).
  virtual std::expected<void, std::string> decode(std::span<const std::uint8_t> sample, std::uint64_t ptsUs,
                                                  const Handler& handler) = 0;
};

class HevcDecoderBackend {
 public:
  virtual ~HevcDecoderBackend() = default;
  virtual std::expected<std::unique_ptr<HevcDecompressionSession>, std::string> createSession(
      std::span<const std::uint8_t> vps, std::span<const std::uint8_t> sps, std::span<const std::uint8_t> pps) = 0;
};

}  // namespace zv::app::platform

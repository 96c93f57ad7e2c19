#pragma once
// The picture the client's decoder hands on for drawing: the decompression session's own frame (planar 4:2:0,
// video range), not copied, with its presentation time.
#include <cstdint>
#include <memory>

#include "app/platform/hevc_decoder/hevc_decompression_session.hpp"

namespace zv::app::platform {

class DecodedPicture {
 public:
  DecodedPicture(std::shared_ptr<const DecodedFrame> frame, std::uint64_t ptsUs)
      : frame_(std::move(frame)), ptsUs_(ptsUs) {}
  bool hasFrame() const { return frame_ != nullptr; }
  const DecodedFrame& frame() const { return *frame_; }
  std::uint64_t ptsUs() const { return ptsUs_; }

 private:
  std::shared_ptr<const DecodedFrame> frame_;
  std::uint64_t ptsUs_;
};

using PictureRef = std::shared_ptr<const DecodedPicture>;

}  // namespace zv::app::platform

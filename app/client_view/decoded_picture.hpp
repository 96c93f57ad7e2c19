#pragma once
// The picture the client's decoder hands to the renderer: the decompression session's own frame (planar 4:2:0,
// video range), not copied, with its presentation time.
#include <cstdint>
#include <memory>

#include "app/bridge/client_media.hpp"
#include "app/platform/hevc_decoder/hevc_decompression_session.hpp"

namespace zv::app::bridge {

class DecodedPicture {
 public:
  DecodedPicture(std::shared_ptr<const platform::DecodedFrame> frame, std::uint64_t ptsUs)
      : frame_(std::move(frame)), ptsUs_(ptsUs) {}
  bool hasFrame() const { return frame_ != nullptr; }
  const platform::DecodedFrame& frame() const { return *frame_; }
  std::uint64_t ptsUs() const { return ptsUs_; }

 private:
  std::shared_ptr<const platform::DecodedFrame> frame_;
  std::uint64_t ptsUs_;
};

}  // namespace zv::app::bridge

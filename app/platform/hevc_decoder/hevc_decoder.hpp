#pragma once
// The client's HEVC decoder as the engine bridge feeds it and the composition root wires it: Annex-B access units
// in, pictures out on the decoder's own thread, and a word when it needs a keyframe. Any thread; it takes its own
// lock.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/platform/hevc_decoder/decoded_picture.hpp"
#include "app/platform/hevc_decoder/picture_sink.hpp"

namespace zv::app::platform {

class HevcDecoder {
 public:
  virtual ~HevcDecoder() = default;
  // One Annex-B access unit; the bytes are valid only during the call.
  virtual void decodeAnnexBFrame(const std::uint8_t* data, std::size_t length, std::uint64_t ptsUs) = 0;
  // Drops the decoding session; with clearParameterSets also the cached VPS, SPS and PPS, so that decoding starts
  // again at the next keyframe.
  virtual void invalidate(bool clearParameterSets) = 0;
  // Called on the decoder's output thread with every picture.
  virtual void setOnFrameDecoded(std::function<void(PictureRef)> hook) = 0;
  // Called on the decoder's thread when it needs a keyframe (at most every 0.35 s).
  virtual void setOnNeedsKeyframe(std::function<void()> hook) = 0;
};

// Hands every picture decoder makes to sink, on the decoder's thread; the sink lives as long as the hook.
void deliverPictures(HevcDecoder& decoder, std::shared_ptr<PictureSink> sink);

}  // namespace zv::app::platform

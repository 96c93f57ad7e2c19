#include "app/platform/hevc_decoder/hevc_decoder.hpp"

namespace zv::app::platform {

void deliverPictures(HevcDecoder& decoder, std::shared_ptr<PictureSink> sink) {
  decoder.setOnFrameDecoded([sink = std::move(sink)](PictureRef picture) { sink->submitFrame(std::move(picture)); });
}

}  // namespace zv::app::platform

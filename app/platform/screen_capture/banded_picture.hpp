#pragma once
// The encoder's picture of a capture source whose pixels change by bands of rows: the bands that changed since
// the last picture are collected, and the next picture converts only them (the other rows are copied from the
// last picture), or all of it after a change of size or too many bands. Used by one thread at a time.
#include <cstdint>
#include <memory>
#include <vector>

#include "app/platform/screen_capture/damage_bands.hpp"
#include "app/platform/screen_capture/i420_converter.hpp"
#include "app/platform/video/picture_pool.hpp"

namespace zv::app::platform {

class BandedPicture {
 public:
  // The source's pixels changed in these bands; everything: all of it changed.
  void changed(const std::vector<RowBand>& bands, bool everything);
  // The source's current pixels (BGRX rows) as a picture of width x height: the last picture again when nothing
  // changed since it was made at that size. None when the conversion failed.
  PictureBuffer convert(const std::uint8_t* pixels, int sourceWidth, int sourceHeight, int stride, int width,
                        int height);

 private:
  std::vector<RowBand> unconverted_;  // rows changed since the last picture was made
  bool unconvertedAll_ = true;
  std::shared_ptr<I420Picture> last_;
  PicturePool pool_;
  I420Converter converter_;
};

}  // namespace zv::app::platform

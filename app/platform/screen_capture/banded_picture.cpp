#include "app/platform/screen_capture/banded_picture.hpp"

#include <cstring>

namespace zv::app::platform {

void BandedPicture::changed(const std::vector<RowBand>& bands, bool everything) {
  if (everything) {
    unconverted_.clear();
    unconvertedAll_ = true;
  } else if (!unconvertedAll_) {
    unconverted_.insert(unconverted_.end(), bands.begin(), bands.end());
    // Changes without a picture between them: past a few, all of it is converted again.
    if (unconverted_.size() > 4 * kMaxBands) unconvertedAll_ = true;
  }
}

PictureBuffer BandedPicture::convert(const std::uint8_t* pixels, int sourceWidth, int sourceHeight, int stride,
                                     int width, int height) {
  const bool sameSize = last_ && last_->width() == width && last_->height() == height;
  if (sameSize && !unconvertedAll_ && unconverted_.empty()) return last_;
  auto picture = pool_.acquire(width, height);
  if (!picture) return nullptr;
  const bool partial = sameSize && !unconvertedAll_;
  if (partial) {
    // The rows that did not change come from the last picture (planes are contiguous: one copy).
    std::memcpy(picture->y(), last_->y(), static_cast<std::size_t>(width) * height * 3 / 2);
  }
  const std::vector<RowBand> noBands;
  if (!converter_.convert(pixels, sourceWidth, sourceHeight, stride, *picture, partial ? unconverted_ : noBands))
    return nullptr;
  unconverted_.clear();
  unconvertedAll_ = false;
  last_ = picture;
  return picture;
}

}  // namespace zv::app::platform

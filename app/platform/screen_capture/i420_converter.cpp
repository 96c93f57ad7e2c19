#include "app/platform/screen_capture/i420_converter.hpp"

#include <algorithm>
#include <memory>
#include <thread>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace zv::app::platform {
namespace {

struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using Frame = std::unique_ptr<AVFrame, FrameFree>;

// Memory that stays ours, as a buffer libswscale may hold a reference to while it converts.
AVBufferRef* borrowed(const std::uint8_t* data, std::size_t size) {
  return av_buffer_create(const_cast<std::uint8_t*>(data), size, [](void*, std::uint8_t*) {}, nullptr, 0);
}

// Bilinear rows of the destination reach one row beyond where the source row lands.
constexpr int kFilterReach = 2;

// Rows [top, bottom) (even) of BGRX to I420 of the same size, BT.601 at video range in 8-bit fixed point (as
// libswscale's tables): Y per pixel, U and V from the mean of each 2 x 2 block. Written so that the compiler
// vectorises the inner loops.
void convertRows(const std::uint8_t* source, int stride, I420Picture& picture, int top, int bottom) {
  const int width = picture.width();
  for (int row = top; row < bottom; row += 2) {
    const std::uint8_t* a = source + static_cast<std::size_t>(row) * stride;
    const std::uint8_t* b = a + stride;
    std::uint8_t* ya = picture.y() + static_cast<std::size_t>(row) * picture.strideY();
    std::uint8_t* yb = ya + picture.strideY();
    std::uint8_t* u = picture.u() + static_cast<std::size_t>(row / 2) * picture.strideUV();
    std::uint8_t* v = picture.v() + static_cast<std::size_t>(row / 2) * picture.strideUV();
    for (int x = 0; x < width; ++x) {
      ya[x] = static_cast<std::uint8_t>(((66 * a[4 * x + 2] + 129 * a[4 * x + 1] + 25 * a[4 * x] + 128) >> 8) + 16);
      yb[x] = static_cast<std::uint8_t>(((66 * b[4 * x + 2] + 129 * b[4 * x + 1] + 25 * b[4 * x] + 128) >> 8) + 16);
    }
    for (int x = 0; x < width / 2; ++x) {
      const int blue = a[8 * x] + a[8 * x + 4] + b[8 * x] + b[8 * x + 4];
      const int green = a[8 * x + 1] + a[8 * x + 5] + b[8 * x + 1] + b[8 * x + 5];
      const int red = a[8 * x + 2] + a[8 * x + 6] + b[8 * x + 2] + b[8 * x + 6];
      u[x] = static_cast<std::uint8_t>(((-38 * red - 74 * green + 112 * blue + 512) >> 10) + 128);
      v[x] = static_cast<std::uint8_t>(((112 * red - 94 * green - 18 * blue + 512) >> 10) + 128);
    }
  }
}

// Rows per slice of our own conversion: small enough to spread a band of text over the threads, large enough
// that a slice is worth a hand-over.
constexpr int kSliceRows = 64;

}  // namespace

int I420Converter::defaultThreads() {
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

I420Converter::I420Converter(int threads) : threads_(std::max(threads, 1)), workers_(threads_) {}

I420Converter::~I420Converter() { sws_freeContext(context_); }

bool I420Converter::ensureContext(int sourceWidth, int sourceHeight, int width, int height) {
  if (context_ && sourceWidth == sourceWidth_ && sourceHeight == sourceHeight_ && width == width_ &&
      height == height_)
    return true;
  sws_freeContext(context_);
  context_ = sws_alloc_context();
  if (!context_) return false;
  av_opt_set_int(context_, "srcw", sourceWidth, 0);
  av_opt_set_int(context_, "srch", sourceHeight, 0);
  av_opt_set_int(context_, "src_format", AV_PIX_FMT_BGR0, 0);
  av_opt_set_int(context_, "dstw", width, 0);
  av_opt_set_int(context_, "dsth", height, 0);
  av_opt_set_int(context_, "dst_format", AV_PIX_FMT_YUV420P, 0);
  av_opt_set_int(context_, "sws_flags", SWS_BILINEAR, 0);
  av_opt_set_int(context_, "threads", threads_, 0);
  if (sws_init_context(context_, nullptr, nullptr) < 0) {
    sws_freeContext(context_);
    context_ = nullptr;
    return false;
  }
  sourceWidth_ = sourceWidth;
  sourceHeight_ = sourceHeight;
  width_ = width;
  height_ = height;
  return true;
}

bool I420Converter::convert(const std::uint8_t* source, int sourceWidth, int sourceHeight, int stride,
                            I420Picture& picture, const std::vector<RowBand>& bands) {
  if (sourceWidth != picture.width() || sourceHeight != picture.height())
    return scale(source, sourceWidth, sourceHeight, stride, picture, bands);
  // Slices of at most kSliceRows rows of every band (bands start and end on even rows).
  std::vector<RowBand> slices;
  const std::vector<RowBand> all{{0, sourceHeight}};
  for (const auto& band : bands.empty() ? all : bands)
    for (int top = band.top & ~1; top < band.bottom; top += kSliceRows)
      slices.push_back({top, std::min({top + kSliceRows, band.bottom + (band.bottom & 1), sourceHeight & ~1})});
  workers_.run(static_cast<int>(slices.size()), [&](int i) {
    convertRows(source, stride, picture, slices[static_cast<std::size_t>(i)].top, slices[static_cast<std::size_t>(i)].bottom);
  });
  return true;
}

bool I420Converter::scale(const std::uint8_t* source, int sourceWidth, int sourceHeight, int stride,
                          I420Picture& picture, const std::vector<RowBand>& bands) {
  const int width = picture.width(), height = picture.height();
  if (!ensureContext(sourceWidth, sourceHeight, width, height)) return false;
  // Frames over our own memory: the threaded slice interface takes frames, and neither side is copied.
  Frame in(av_frame_alloc()), out(av_frame_alloc());
  if (!in || !out) return false;
  in->format = AV_PIX_FMT_BGR0;
  in->width = sourceWidth;
  in->height = sourceHeight;
  in->data[0] = const_cast<std::uint8_t*>(source);
  in->linesize[0] = stride;
  in->buf[0] = borrowed(source, static_cast<std::size_t>(stride) * sourceHeight);
  out->format = AV_PIX_FMT_YUV420P;
  out->width = width;
  out->height = height;
  out->data[0] = picture.y();
  out->data[1] = picture.u();
  out->data[2] = picture.v();
  out->linesize[0] = picture.strideY();
  out->linesize[1] = out->linesize[2] = picture.strideUV();
  out->buf[0] = borrowed(picture.y(), static_cast<std::size_t>(width) * height * 3 / 2);
  if (!in->buf[0] || !out->buf[0]) return false;
  if (sws_frame_start(context_, out.get(), in.get()) < 0) return false;
  bool ok = sws_send_slice(context_, 0, static_cast<unsigned>(sourceHeight)) >= 0;
  const int align = static_cast<int>(std::max(1u, sws_receive_slice_alignment(context_)));
  const std::vector<RowBand> all{{0, sourceHeight}};
  for (const auto& band : bands.empty() ? all : bands) {
    if (!ok) break;
    // The destination rows the band's source rows reach, widened to the slice alignment.
    int top = static_cast<int>(static_cast<std::int64_t>(band.top) * height / sourceHeight) - kFilterReach;
    int bottom = static_cast<int>((static_cast<std::int64_t>(band.bottom) * height + sourceHeight - 1) / sourceHeight) +
                 kFilterReach;
    top = std::max(0, top / align * align);
    bottom = std::min(height, (bottom + align - 1) / align * align);
    if (bands.empty()) top = 0, bottom = height;
    if (top < bottom)
      ok = sws_receive_slice(context_, static_cast<unsigned>(top), static_cast<unsigned>(bottom - top)) >= 0;
  }
  sws_frame_end(context_);
  return ok;
}

}  // namespace zv::app::platform

#pragma once
// Real HEVC for the media tests and benchmarks (header only; link libavcodec and libavutil): libx265 through
// libavcodec encodes a moving test pattern, one Annex-B access unit per picture, with its parameter sets in band
// before every keyframe, as the host application sends them. Keyframes come first and when asked for.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

namespace zv::node::testing {

class TestPatternEncoder {
 public:
  struct Picture {
    std::vector<std::uint8_t> data;
    bool keyframe = false;
  };

  TestPatternEncoder(int width, int height, int fps, int kbps) : width_(width), height_(height) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx265");
    if (!codec) {
      error_ = "no libx265 encoder in libavcodec";
      return;
    }
    context_.reset(avcodec_alloc_context3(codec));
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!context_ || !frame_ || !packet_) {
      error_ = "out of memory";
      return;
    }
    AVCodecContext* c = context_.get();
    c->width = width;
    c->height = height;
    c->time_base = AVRational{1, fps};
    c->framerate = AVRational{fps, 1};
    c->gop_size = 100000;  // keyframes when asked for
    c->max_b_frames = 0;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->bit_rate = static_cast<std::int64_t>(kbps) * 1000;
    c->flags |= AV_CODEC_FLAG_LOW_DELAY;
    av_opt_set(c->priv_data, "preset", "ultrafast", 0);
    av_opt_set(c->priv_data, "tune", "zerolatency", 0);
    av_opt_set_int(c->priv_data, "forced-idr", 1, 0);
    // One thread, no look-ahead: one access unit out for every picture in, at once.
    av_opt_set(c->priv_data, "x265-params",
               "log-level=error:info=0:open-gop=0:scenecut=0:repeat-headers=1:pools=none:frame-threads=1", 0);
    if (avcodec_open2(c, codec, nullptr) < 0) {
      error_ = "libx265 does not open";
      return;
    }
    frame_->format = AV_PIX_FMT_YUV420P;
    frame_->width = width;
    frame_->height = height;
    if (av_frame_get_buffer(frame_.get(), 0) < 0) error_ = "no picture buffer";
  }

  // Empty, or why there is no encoder.
  const std::string& error() const { return error_; }

  // The next picture of the pattern, encoded; a keyframe when asked or when it is the first.
  std::optional<Picture> next(bool keyframe) {
    if (!error_.empty() || av_frame_make_writable(frame_.get()) < 0) return std::nullopt;
    paint(index_);
    frame_->pts = index_++;
    frame_->pict_type = keyframe || frame_->pts == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (avcodec_send_frame(context_.get(), frame_.get()) < 0) return std::nullopt;
    if (avcodec_receive_packet(context_.get(), packet_.get()) < 0) return std::nullopt;
    Picture out{{packet_->data, packet_->data + packet_->size}, (packet_->flags & AV_PKT_FLAG_KEY) != 0};
    av_packet_unref(packet_.get());
    return out;
  }

 private:
  // Bars that scroll and a square that moves, so that every picture differs from the last.
  void paint(std::int64_t n) {
    for (int y = 0; y < height_; ++y) {
      std::uint8_t* row = frame_->data[0] + y * frame_->linesize[0];
      for (int x = 0; x < width_; ++x) {
        const bool square = ((x - n * 7) % width_ + width_) % width_ < 96 && (y + n * 3) % height_ < 96;
        row[x] = square ? 235 : static_cast<std::uint8_t>(16 + ((x + n * 4) / 40 % 8) * 27);
      }
    }
    for (int plane = 1; plane < 3; ++plane) {
      for (int y = 0; y < height_ / 2; ++y) {
        std::uint8_t* row = frame_->data[plane] + y * frame_->linesize[plane];
        for (int x = 0; x < width_ / 2; ++x) row[x] = static_cast<std::uint8_t>(128 + ((x + y * plane + n) % 64) - 32);
      }
    }
  }

  struct ContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
  };
  struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
  };
  struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
  };

  int width_;
  int height_;
  std::int64_t index_ = 0;
  std::string error_;
  std::unique_ptr<AVCodecContext, ContextFree> context_;
  std::unique_ptr<AVFrame, FrameFree> frame_;
  std::unique_ptr<AVPacket, PacketFree> packet_;
};

}  // namespace zv::node::testing

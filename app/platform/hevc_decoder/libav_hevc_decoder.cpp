#include "app/platform/hevc_decoder/libav_hevc_decoder.hpp"

#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "app/platform/video/annex_b.hpp"

namespace zv::app::platform {
namespace {

class LibavFrame : public DecodedFrame {
 public:
  explicit LibavFrame(AVFrame* frame) : frame_(frame) {}
  ~LibavFrame() override { av_frame_free(&frame_); }
  int width() const override { return frame_->width; }
  int height() const override { return frame_->height; }
  const std::uint8_t* plane(int index) const override { return frame_->data[index]; }
  int stride(int index) const override { return frame_->linesize[index]; }
  ColourCoding colourCoding() const override {
    ColourCoding coding;
    coding.fullRange = frame_->color_range == AVCOL_RANGE_JPEG;
    switch (frame_->colorspace) {
      case AVCOL_SPC_BT470BG:
      case AVCOL_SPC_SMPTE170M:
        coding.matrix = ColourMatrix::bt601;
        break;
      case AVCOL_SPC_BT2020_NCL:
        coding.matrix = ColourMatrix::bt2020;
        break;
      default:
        break;
    }
    return coding;
  }

 private:
  AVFrame* frame_;
};

class LibavDecodeSession : public HevcDecompressionSession {
 public:
  ~LibavDecodeSession() override {
    avcodec_free_context(&context_);
    av_packet_free(&packet_);
  }

  std::expected<void, std::string> open(std::span<const std::uint8_t> vps, std::span<const std::uint8_t> sps,
                                        std::span<const std::uint8_t> pps) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
    if (!codec) return std::unexpected("no HEVC decoder");
    context_ = avcodec_alloc_context3(codec);
    packet_ = av_packet_alloc();
    if (!context_ || !packet_) return std::unexpected("out of memory");
    std::vector<std::uint8_t> headers;
    for (auto set : {vps, sps, pps}) appendWithStartCode(headers, set);
    context_->extradata = static_cast<std::uint8_t*>(av_mallocz(headers.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!context_->extradata) return std::unexpected("out of memory");
    std::copy(headers.begin(), headers.end(), context_->extradata);
    context_->extradata_size = static_cast<int>(headers.size());
    context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    context_->thread_type = FF_THREAD_SLICE;
    context_->thread_count = 4;
    if (avcodec_open2(context_, codec, nullptr) < 0) return std::unexpected("the parameter sets were refused");
    return {};
  }

  std::expected<void, std::string> decode(std::span<const std::uint8_t> sample, std::uint64_t ptsUs,
                                          const Handler& handler) override {
    if (sample.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
      return std::unexpected("sample too large");
    if (av_new_packet(packet_, static_cast<int>(sample.size())) < 0) return std::unexpected("out of memory");
    std::copy(sample.begin(), sample.end(), packet_->data);
    packet_->pts = static_cast<std::int64_t>(std::min<std::uint64_t>(ptsUs, std::numeric_limits<std::int64_t>::max()));
    const int sent = avcodec_send_packet(context_, packet_);
    av_packet_unref(packet_);
    if (sent < 0) {
      handler(DecodeOutput{});
      return {};
    }
    bool reported = false;
    for (;;) {
      AVFrame* frame = av_frame_alloc();
      if (!frame) break;
      const int rc = avcodec_receive_frame(context_, frame);
      if (rc < 0) {
        av_frame_free(&frame);
        // No picture (yet) is a success without one; anything else a failed sample.
        const bool waiting = rc == AVERROR(EAGAIN) || rc == AVERROR_EOF;
        if (!reported) handler(waiting ? DecodeOutput{true, nullptr, ptsUs} : DecodeOutput{});
        break;
      }
      reported = true;
      if (frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P) {
        av_frame_free(&frame);
        handler(DecodeOutput{});  // a stream of another format: not ours to draw
        continue;
      }
      const std::uint64_t pts = frame->pts > 0 ? static_cast<std::uint64_t>(frame->pts) : 0;
      handler(DecodeOutput{true, std::make_shared<LibavFrame>(frame), pts});
    }
    return {};
  }

 private:
  AVCodecContext* context_ = nullptr;
  AVPacket* packet_ = nullptr;
};

}  // namespace

std::expected<std::unique_ptr<HevcDecompressionSession>, std::string> LibavHevcDecoderBackend::createSession(
    std::span<const std::uint8_t> vps, std::span<const std::uint8_t> sps, std::span<const std::uint8_t> pps) {
  if (vps.empty() || sps.empty() || pps.empty()) return std::unexpected("a parameter set is empty");
  auto session = std::make_unique<LibavDecodeSession>();
  if (auto opened = session->open(vps, sps, pps); !opened) return std::unexpected(opened.error());
  return session;
}

}  // namespace zv::app::platform

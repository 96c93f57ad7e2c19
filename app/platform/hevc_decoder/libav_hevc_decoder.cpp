#include "app/platform/hevc_decoder/libav_hevc_decoder.hpp"

#include <algorithm>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
#include <libavutil/pixdesc.h>
}

#include "app/platform/video/annex_b.hpp"
#include "app/platform/video/render_nodes.hpp"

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

// A VAAPI device on the render node; none when it does not open.
AVBufferRef* openVaapi(const std::string& renderNode) {
  AVBufferRef* device = nullptr;
  if (av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VAAPI, renderNode.c_str(), nullptr, 0) < 0) return nullptr;
  return device;
}

bool decoderTakesVaapi(const AVCodec* codec) {
  for (int i = 0;; ++i) {
    const AVCodecHWConfig* config = avcodec_get_hw_config(codec, i);
    if (!config) return false;
    if (config->device_type == AV_HWDEVICE_TYPE_VAAPI && (config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX))
      return true;
  }
}

// VAAPI when the context has a device and libavcodec offers it, else the first format in memory.
AVPixelFormat pickFormat(AVCodecContext* context, const AVPixelFormat* formats) {
  for (const AVPixelFormat* f = formats; *f != AV_PIX_FMT_NONE; ++f)
    if (*f == AV_PIX_FMT_VAAPI && context->hw_device_ctx) return *f;
  for (const AVPixelFormat* f = formats; *f != AV_PIX_FMT_NONE; ++f) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(*f);
    if (desc && !(desc->flags & AV_PIX_FMT_FLAG_HWACCEL)) return *f;
  }
  return AV_PIX_FMT_NONE;
}

// A picture the hardware decoded, in memory as planar 4:2:0 (its Y and its interleaved chroma split), with its
// time and colour; none when it cannot be brought back.
AVFrame* downloadAsPlanar(const AVFrame* surface) {
  AVFrame* nv12 = av_frame_alloc();
  AVFrame* planar = av_frame_alloc();
  const auto fail = [&] {
    av_frame_free(&nv12);
    av_frame_free(&planar);
    return nullptr;
  };
  if (!nv12 || !planar) return fail();
  nv12->format = AV_PIX_FMT_NV12;
  if (av_hwframe_transfer_data(nv12, surface, 0) < 0 || nv12->format != AV_PIX_FMT_NV12) return fail();
  planar->format = AV_PIX_FMT_YUV420P;
  planar->width = surface->width;
  planar->height = surface->height;
  if (av_frame_get_buffer(planar, 0) < 0 || av_frame_copy_props(planar, surface) < 0) return fail();
  for (int y = 0; y < planar->height; ++y)
    std::copy_n(nv12->data[0] + y * nv12->linesize[0], planar->width, planar->data[0] + y * planar->linesize[0]);
  for (int y = 0; y < (planar->height + 1) / 2; ++y) {
    const std::uint8_t* uv = nv12->data[1] + y * nv12->linesize[1];
    std::uint8_t* u = planar->data[1] + y * planar->linesize[1];
    std::uint8_t* v = planar->data[2] + y * planar->linesize[2];
    for (int x = 0; x < (planar->width + 1) / 2; ++x) {
      u[x] = uv[2 * x];
      v[x] = uv[2 * x + 1];
    }
  }
  av_frame_free(&nv12);
  return planar;
}

class LibavDecodeSession : public HevcDecompressionSession {
 public:
  ~LibavDecodeSession() override {
    avcodec_free_context(&context_);
    av_packet_free(&packet_);
  }

  std::expected<void, std::string> open(std::span<const std::uint8_t> vps, std::span<const std::uint8_t> sps,
                                        std::span<const std::uint8_t> pps, const std::string& renderNode,
                                        int softwareThreads) {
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
    context_->get_format = pickFormat;
    if (!renderNode.empty() && decoderTakesVaapi(codec)) context_->hw_device_ctx = openVaapi(renderNode);
    context_->thread_type = FF_THREAD_SLICE;
    context_->thread_count = context_->hw_device_ctx ? 1 : softwareThreads;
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
      if (frame->format == AV_PIX_FMT_VAAPI) {
        AVFrame* planar = downloadAsPlanar(frame);
        av_frame_free(&frame);
        if (!planar) {
          handler(DecodeOutput{});
          continue;
        }
        frame = planar;
      }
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

LibavHevcDecoderBackend::LibavHevcDecoderBackend(std::string renderNode, int softwareThreads)
    : renderNode_(std::move(renderNode)), softwareThreads_(std::max(1, softwareThreads)) {}

std::shared_ptr<LibavHevcDecoderBackend> LibavHevcDecoderBackend::createDefault(const std::string& driDir) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
  if (!codec || !decoderTakesVaapi(codec)) return std::make_shared<LibavHevcDecoderBackend>();
  // Whether the node decodes HEVC shows with the stream's first keyframe; a device that opens is asked to.
  return std::make_shared<LibavHevcDecoderBackend>(firstRenderNode(driDir, [](const std::string& node) {
    AVBufferRef* device = openVaapi(node);
    const bool opened = device != nullptr;
    av_buffer_unref(&device);
    return opened;
  }));
}

std::expected<std::unique_ptr<HevcDecompressionSession>, std::string> LibavHevcDecoderBackend::createSession(
    std::span<const std::uint8_t> vps, std::span<const std::uint8_t> sps, std::span<const std::uint8_t> pps) {
  if (vps.empty() || sps.empty() || pps.empty()) return std::unexpected("a parameter set is empty");
  auto session = std::make_unique<LibavDecodeSession>();
  if (auto opened = session->open(vps, sps, pps, renderNode_, softwareThreads_); !opened) {
    return std::unexpected(opened.error());
  }
  return session;
}

}  // namespace zv::app::platform

#include "app/platform/hevc_encoder/libav_hevc_encoder.hpp"

#include <atomic>
#include <cmath>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "app/platform/video/annex_b.hpp"
#include "app/platform/video/render_nodes.hpp"

namespace zv::app::platform {
namespace {

std::string avError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

struct CodecContextFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct BufferUnref {
  void operator()(AVBufferRef* b) const { av_buffer_unref(&b); }
};
struct SwsFree {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// A picture's planes as an AVFrame without copying: the frame's buffer holds a reference to the picture.
std::unique_ptr<AVFrame, FrameFree> wrapPicture(const PictureBuffer& picture) {
  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  if (!frame) return nullptr;
  auto* keep = new PictureBuffer(picture);
  frame->buf[0] = av_buffer_create(
      const_cast<std::uint8_t*>(picture->y()), 1, [](void* opaque, std::uint8_t*) { delete static_cast<PictureBuffer*>(opaque); },
      keep, AV_BUFFER_FLAG_READONLY);
  if (!frame->buf[0]) {
    delete keep;
    return nullptr;
  }
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = picture->width();
  frame->height = picture->height();
  frame->data[0] = const_cast<std::uint8_t*>(picture->y());
  frame->data[1] = const_cast<std::uint8_t*>(picture->u());
  frame->data[2] = const_cast<std::uint8_t*>(picture->v());
  frame->linesize[0] = picture->strideY();
  frame->linesize[1] = frame->linesize[2] = picture->strideUV();
  return frame;
}

// libx265's threads on this machine. Up to 1920x1080 one frame at a time (frame-threads=1): every picture's
// output comes before encode() returns; a second frame thread adds a frame (16.7 ms at 60 fps) of delay. Within
// the frame, wavefront rows (wpp) on a pool of every core, and the lookahead's cost estimate, which the rate
// control waits for on every frame, in as many slices as cores (at most 8). Measured with ffmpeg's libx265 on 120
// frames of 1920x1080 at 20 Mbit/s on the 8-core bench machine, at a load average of 30 from parallel builds:
// 27.0 s as set here, 26.4 s with the preset's slices, 36.6 s without slices, 35.1 s with a pool of 4; 7.2 s with
// two frame threads and 6.6 s without wavefronts, but the same settings read 9.2 s and 49.5 s in two later runs,
// so on that loaded machine only the ordering of the first four held up. In the host's own stream at 1920x1080
// (bench/host_picture_bench, load 17-22): 19.0 frames a second at 60 fps and 13.0 uncapped as set here, 16.4 and
// 16.2 with libx265's own choice of threads.
// Above 1920x1080 one frame thread cannot keep up with 60 a second, and two can: 240 frames of 2560x1440 moving
// test pattern at 20 Mbit/s on the 15-core machine at load 11-18 took 7.6-10.4 s with one and 3.5-3.7 s with two
// (5.0 s with three); parallel motion search (pme) gave nothing and parallel mode decision (pmode) doubled the
// time. The price is a frame of delay, and the pictures that push the last one out when the screen stops changing
// (see x265Pipelines); a pipelined session is asked for only under sustained motion.
bool x265Pipelines(int width, int height) { return width * height > 1920 * 1080; }

std::string x265Threading(const HevcSessionConfig& config) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const int frameThreads = config.pipelined && x265Pipelines(config.width, config.height) ? 2 : 1;
  return ":frame-threads=" + std::to_string(frameThreads) + ":wpp=1:pools=" +
         std::to_string(cores) + ":lookahead-slices=" + std::to_string(std::min(cores, 8u));
}

void setRate(AVCodecContext* c, std::uint32_t kbps) {
  c->bit_rate = static_cast<std::int64_t>(kbps) * 1000;
  c->rc_max_rate = c->bit_rate;
  // The bytes of half a second at the average rate, in bits.
  c->rc_buffer_size = static_cast<int>(static_cast<std::int64_t>(kbps) * 1000 / 8 / 2 * 8);
}

class LibavSession : public HevcCompressionSession {
 public:
  static std::expected<std::unique_ptr<HevcCompressionSession>, std::string> open(const HevcSessionConfig& config,
                                                                                 const std::string& renderNode) {
    auto session = std::unique_ptr<LibavSession>(new LibavSession(config, renderNode));
    if (auto opened = session->openCodec(); !opened) return std::unexpected(opened.error());
    return session;
  }

  std::expected<void, std::string> encode(const PictureBuffer& picture, std::uint64_t ptsUs, bool forceKeyframe,
                                          const Output& output) override {
    if (!picture || picture->width() != config_.width || picture->height() != config_.height)
      return std::unexpected("picture size differs from the session's");
    if (const std::uint32_t kbps = pendingKbps_; kbps != config_.kbps) {
      // Neither libx265 nor VAAPI as libavcodec drives them takes a new rate on a running encoder: the encoder
      // gives out what it holds and is opened again with it, and its first picture is a keyframe.
      config_.kbps = kbps;
      if (held_ > 0) {
        avcodec_send_frame(context_.get(), nullptr);
        if (auto drained = receive(output); !drained) return drained;
      }
      if (auto reopened = openCodec(); !reopened) return reopened;
    }
    auto frame = hwFrames_ ? uploadToSurface(picture) : wrapPicture(picture);
    if (!frame) return std::unexpected("no frame for the picture");
    frame->pts = static_cast<std::int64_t>(ptsUs);
    frame->pict_type = forceKeyframe ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (const int rc = avcodec_send_frame(context_.get(), frame.get()); rc < 0) return std::unexpected(avError(rc));
    ++held_;
    return receive(output);
  }

  void applyBitrate(std::uint32_t kbps) override { pendingKbps_ = kbps; }
  bool holdsOutput() const override { return held_ > 0; }

 private:
  LibavSession(const HevcSessionConfig& config, std::string renderNode)
      : config_(config), pendingKbps_(config.kbps), renderNode_(std::move(renderNode)), packet_(av_packet_alloc()) {}

  std::expected<void, std::string> openCodec() {
    const bool vaapi = !renderNode_.empty();
    held_ = 0;  // what the old encoder held is gone with it
    parameterSets_.clear();
    context_.reset();
    hwFrames_.reset();
    hwDevice_.reset();
    const AVCodec* codec = avcodec_find_encoder_by_name(vaapi ? "hevc_vaapi" : "libx265");
    if (!codec) return std::unexpected(vaapi ? "no hevc_vaapi encoder" : "no libx265 encoder");
    context_.reset(avcodec_alloc_context3(codec));
    if (!context_ || !packet_) return std::unexpected("out of memory");
    AVCodecContext* c = context_.get();
    c->width = config_.width;
    c->height = config_.height;
    c->time_base = AVRational{1, 1000000};
    c->framerate = AVRational{std::max<int>(config_.fps, 1), 1};
    c->gop_size = std::max(1, static_cast<int>(std::lround(config_.maxKeyframeIntervalSeconds * c->framerate.num)));
    c->max_b_frames = 0;
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER | AV_CODEC_FLAG_LOW_DELAY;
    // The capture converts with BT.601 at video range; the stream says so, or a viewer takes it for BT.709.
    c->colorspace = AVCOL_SPC_SMPTE170M;
    c->color_primaries = AVCOL_PRI_SMPTE170M;
    c->color_trc = AVCOL_TRC_SMPTE170M;
    c->color_range = AVCOL_RANGE_MPEG;
    setRate(c, config_.kbps);
    if (vaapi) {
      if (auto hw = openSurfaces(); !hw) return hw;
      c->pix_fmt = AV_PIX_FMT_VAAPI;
      av_opt_set_int(c->priv_data, "async_depth", 1, 0);
    } else {
      c->pix_fmt = AV_PIX_FMT_YUV420P;
      av_opt_set(c->priv_data, "preset", "ultrafast", 0);
      av_opt_set(c->priv_data, "tune", "zerolatency", 0);
      av_opt_set_int(c->priv_data, "forced-idr", 1, 0);
      const std::string params = "log-level=error:open-gop=0:info=0:repeat-headers=0:scenecut=0" + x265Threading(config_);
      av_opt_set(c->priv_data, "x265-params", params.c_str(), 0);
    }
    if (const int rc = avcodec_open2(c, codec, nullptr); rc < 0) return std::unexpected(avError(rc));
    for (auto nal : splitAnnexB({c->extradata, static_cast<std::size_t>(c->extradata_size)})) {
      const int type = nalUnitType(nal);
      if (type == kNalVps || type == kNalSps || type == kNalPps) parameterSets_.push_back(nal);
    }
    if (parameterSets_.empty()) return std::unexpected("the encoder gave no parameter sets");
    return {};
  }

  // VAAPI surfaces of NV12 and the converter that fills them.
  std::expected<void, std::string> openSurfaces() {
    AVBufferRef* device = nullptr;
    if (const int rc = av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VAAPI, renderNode_.c_str(), nullptr, 0); rc < 0)
      return std::unexpected(avError(rc));
    hwDevice_.reset(device);
    hwFrames_.reset(av_hwframe_ctx_alloc(device));
    if (!hwFrames_) return std::unexpected("out of memory");
    auto* frames = reinterpret_cast<AVHWFramesContext*>(hwFrames_->data);
    frames->format = AV_PIX_FMT_VAAPI;
    frames->sw_format = AV_PIX_FMT_NV12;
    frames->width = config_.width;
    frames->height = config_.height;
    frames->initial_pool_size = 4;
    if (const int rc = av_hwframe_ctx_init(hwFrames_.get()); rc < 0) return std::unexpected(avError(rc));
    context_->hw_frames_ctx = av_buffer_ref(hwFrames_.get());
    toNv12_.reset(sws_getContext(config_.width, config_.height, AV_PIX_FMT_YUV420P, config_.width, config_.height,
                                 AV_PIX_FMT_NV12, SWS_POINT, nullptr, nullptr, nullptr));
    if (!toNv12_) return std::unexpected("no NV12 converter");
    return {};
  }

  std::unique_ptr<AVFrame, FrameFree> uploadToSurface(const PictureBuffer& picture) {
    std::unique_ptr<AVFrame, FrameFree> staged(av_frame_alloc());
    std::unique_ptr<AVFrame, FrameFree> surface(av_frame_alloc());
    if (!staged || !surface) return nullptr;
    staged->format = AV_PIX_FMT_NV12;
    staged->width = config_.width;
    staged->height = config_.height;
    if (av_frame_get_buffer(staged.get(), 0) < 0) return nullptr;
    const std::uint8_t* src[3] = {picture->y(), picture->u(), picture->v()};
    const int srcStride[3] = {picture->strideY(), picture->strideUV(), picture->strideUV()};
    sws_scale(toNv12_.get(), src, srcStride, 0, config_.height, staged->data, staged->linesize);
    if (av_hwframe_get_buffer(hwFrames_.get(), surface.get(), 0) < 0) return nullptr;
    if (av_hwframe_transfer_data(surface.get(), staged.get(), 0) < 0) return nullptr;
    return surface;
  }

  // Every packet the encoder has ready, each as one sample.
  std::expected<void, std::string> receive(const Output& output) {
    for (;;) {
      const int rc = avcodec_receive_packet(context_.get(), packet_.get());
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
      if (rc < 0) return std::unexpected(avError(rc));
      if (held_ > 0) --held_;
      EncodedSample sample;
      sample.parameterSets = parameterSets_;
      sample.nalUnits = splitAnnexB({packet_->data, static_cast<std::size_t>(packet_->size)});
      std::erase_if(sample.nalUnits, [](auto nal) {
        const int type = nalUnitType(nal);
        return type == kNalVps || type == kNalSps || type == kNalPps;  // they go in front from the session's set
      });
      sample.isKeyframe = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
      sample.ptsUs = static_cast<std::uint64_t>(std::max<std::int64_t>(packet_->pts, 0));
      output(sample);
      av_packet_unref(packet_.get());
    }
  }

  HevcSessionConfig config_;
  std::atomic<std::uint32_t> pendingKbps_;  // set from any thread, taken by the next encode
  std::string renderNode_;
  std::unique_ptr<AVBufferRef, BufferUnref> hwDevice_;
  std::unique_ptr<AVBufferRef, BufferUnref> hwFrames_;
  std::unique_ptr<SwsContext, SwsFree> toNv12_;
  std::unique_ptr<AVCodecContext, CodecContextFree> context_;
  std::unique_ptr<AVPacket, PacketFree> packet_;
  // Spans into the context's extradata, which lives as long as the context.
  std::vector<std::span<const std::uint8_t>> parameterSets_;
  int held_ = 0;  // pictures taken whose packet has not come
};

}  // namespace

// libx265 keeps buffers of every encoder it opens until the process ends; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }

LibavHevcEncoderBackend::LibavHevcEncoderBackend(std::string renderNode) : renderNode_(std::move(renderNode)) {}

std::unique_ptr<LibavHevcEncoderBackend> LibavHevcEncoderBackend::createDefault(const std::string& driDir) {
  // A node offers HEVC encoding when a small hevc_vaapi session opens on it.
  return std::make_unique<LibavHevcEncoderBackend>(firstRenderNode(driDir, [](const std::string& node) {
    return LibavHevcEncoderBackend(node).createSession(HevcSessionConfig{.width = 256, .height = 256}).has_value();
  }));
}

bool LibavHevcEncoderBackend::pipelines(int width, int height) const {
  return renderNode_.empty() && x265Pipelines(width, height);
}

std::expected<std::unique_ptr<HevcCompressionSession>, std::string> LibavHevcEncoderBackend::createSession(
    const HevcSessionConfig& config) {
  if (config.width <= 0 || config.height <= 0 || config.width % 2 || config.height % 2)
    return std::unexpected("the size must be positive and even");
  return LibavSession::open(config, renderNode_);
}

}  // namespace zv::app::platform

#include "app/platform/screencast/pipewire_video_stream.hpp"

#include <unistd.h>

#include <mutex>
#include <optional>
#include <unordered_map>

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/param/video/type-info.h>
#include <spa/utils/result.h>

#include "app/platform/screen_capture/banded_picture.hpp"
#include "app/platform/screen_capture/i420_converter.hpp"
#include "app/platform/screencast/cast_graph_watch.hpp"
#include "app/platform/screencast/dmabuf_plane.hpp"
#include "app/support/uptime.hpp"

namespace zv::app::platform {

struct PipeWireVideoStream::Picture {
  BandedPicture picture;
  std::unordered_map<const pw_buffer*, DmaBufPlane> planes;
};

namespace {

constexpr std::size_t kMaxDamageRegions = 16;
constexpr int kMaxCursor = 1024;
constexpr int cursorMetaSize(int w, int h) {
  return static_cast<int>(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) + w * h * 4;
}

PipeWireVideoStream& of(void* data) { return *static_cast<PipeWireVideoStream*>(data); }

void onState(void* data, pw_stream_state, pw_stream_state state, const char* error) {
  of(data).stateChanged(state, error);
}
void onParam(void* data, std::uint32_t id, const spa_pod* param) {
  if (id != SPA_PARAM_Format) return;
  // No format: the cast's node went away (its session ended).
  if (param) {
    of(data).formatChanged(param);
  } else {
    of(data).formatCleared();
  }
}
void onAddBuffer(void* data, pw_buffer* buffer) { of(data).bufferAdded(buffer); }
void onProcess(void* data) { of(data).bufferArrived(); }
void onRemoveBuffer(void* data, pw_buffer* buffer) { of(data).bufferRemoved(buffer); }
void onTimer(void* data, std::uint64_t) { of(data).tick(); }

const pw_stream_events kEvents = [] {
  pw_stream_events e{};
  e.version = PW_VERSION_STREAM_EVENTS;
  e.state_changed = onState;
  e.param_changed = onParam;
  e.process = onProcess;
  e.add_buffer = onAddBuffer;
  e.remove_buffer = onRemoveBuffer;
  return e;
}();

// The pictures we take: 32-bit BGRx/BGRA of any size and rate. In shared memory, or as a DMA-BUF whose layout maps
// as rows: its modifier is a choice the producer makes (it allocates), so it is left for it to fix.
const spa_pod* enumFormat(spa_pod_builder* b, bool dmaBuf) {
  spa_rectangle size{1920, 1080}, minSize{1, 1}, maxSize{16384, 16384};
  spa_fraction rate{0, 1}, minRate{0, 1}, maxRate{1000, 1};
  spa_pod_frame object;
  spa_pod_builder_push_object(b, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
  spa_pod_builder_add(b, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
                      SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
                      SPA_POD_CHOICE_ENUM_Id(3, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA),
                      SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &minSize, &maxSize),
                      SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&rate, &minRate, &maxRate), 0);
  if (dmaBuf) {
    spa_pod_builder_prop(b, SPA_FORMAT_VIDEO_modifier, SPA_POD_PROP_FLAG_MANDATORY | SPA_POD_PROP_FLAG_DONT_FIXATE);
    spa_pod_frame choice;
    spa_pod_builder_push_choice(b, &choice, SPA_CHOICE_Enum, 0);
    for (const auto modifier : {kModifierLinear, kModifierLinear, kModifierImplicit})
      spa_pod_builder_long(b, static_cast<std::int64_t>(modifier));
    spa_pod_builder_pop(b, &choice);
  }
  return static_cast<const spa_pod*>(spa_pod_builder_pop(b, &object));
}

// Whether a format's modifier is one value, no longer a choice.
bool modifierFixed(const spa_pod_prop& prop) {
  std::uint32_t count = 0, choice = 0;
  const spa_pod* value = spa_pod_get_values(&prop.value, &count, &choice);
  return count > 0 && choice == SPA_CHOICE_None && spa_pod_is_long(value);
}

}  // namespace

std::expected<std::unique_ptr<PipeWireVideoStream>, std::string> PipeWireVideoStream::open(Options options,
                                                                                         StreamHandlers handlers) {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
  std::unique_ptr<PipeWireVideoStream> s(new PipeWireVideoStream);
  s->options_ = std::move(options);
  s->handlers_ = std::move(handlers);
  s->picture_ = std::make_unique<Picture>();
  const int fd = s->options_.remoteFd;
  s->options_.remoteFd = -1;
  s->loop_ = pw_thread_loop_new("zv-capture", nullptr);
  if (!s->loop_) {
    if (fd >= 0) ::close(fd);
    return std::unexpected("no PipeWire loop");
  }
  s->context_ = pw_context_new(pw_thread_loop_get_loop(s->loop_), nullptr, 0);
  if (!s->context_) {
    if (fd >= 0) ::close(fd);
    return std::unexpected("no PipeWire context");
  }
  pw_thread_loop_lock(s->loop_);
  if (fd >= 0) {
    s->core_ = pw_context_connect_fd(s->context_, fd, nullptr, 0);
  } else {
    s->core_ = pw_context_connect(s->context_, nullptr, 0);
  }
  if (!s->core_) {
    pw_thread_loop_unlock(s->loop_);
    return std::unexpected("cannot connect to PipeWire");
  }
  s->stream_ = pw_stream_new(s->core_, "zv-capture",
                             pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                               PW_KEY_MEDIA_ROLE, "Screen", nullptr));
  s->hook_ = std::make_unique<spa_hook>();
  pw_stream_add_listener(s->stream_, s->hook_.get(), &kEvents, s.get());
  s->graph_ = std::make_unique<CastGraphWatch>(s->core_, s->stream_, s->options_.node,
                                               [self = s.get()](const std::string& why) { self->stop(why); });
  std::uint8_t buffer[1024];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
  // Shared memory first: a compositor that offers both copies into it itself, and a CPU read of GPU memory is slow.
  const spa_pod* params[2] = {enumFormat(&b, false), enumFormat(&b, true)};
  const int connected = pw_stream_connect(s->stream_, PW_DIRECTION_INPUT, s->options_.node,
                                          static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
                                          params, 2);
  if (connected < 0) {
    pw_thread_loop_unlock(s->loop_);
    return std::unexpected(std::string("cannot connect to the screen cast: ") + spa_strerror(connected));
  }
  // The frame rate's ticks.
  s->timer_ = pw_loop_add_timer(pw_thread_loop_get_loop(s->loop_), onTimer, s.get());
  const auto interval = static_cast<std::uint64_t>(1'000'000'000 / std::max<int>(s->options_.config.fps, 1));
  timespec value{0, static_cast<long>(interval)}, every{0, static_cast<long>(interval)};
  if (interval >= 1'000'000'000) {
    value = every = {1, 0};
  }
  pw_loop_update_timer(pw_thread_loop_get_loop(s->loop_), s->timer_, &value, &every, false);
  pw_thread_loop_unlock(s->loop_);
  if (pw_thread_loop_start(s->loop_) < 0) return std::unexpected("cannot start the PipeWire loop");
  return s;
}

PipeWireVideoStream::~PipeWireVideoStream() { release(); }

void PipeWireVideoStream::release() {
  // After the loop's thread stopped no callback runs; what it owned goes in reverse order.
  if (loop_) pw_thread_loop_stop(loop_);
  if (timer_) pw_loop_destroy_source(pw_thread_loop_get_loop(loop_), timer_);
  if (stream_) {
    if (held_) pw_stream_queue_buffer(stream_, held_);
    // Its destruction reports a cleared format and an unconnected state from here, on this thread: that is our
    // own end, not the cast's, and no handler may run from it (the host took it for a stream that stopped by
    // itself and started one anew, whose end did the same, about twice a second).
    stopped_ = true;
    pw_stream_destroy(stream_);
  }
  graph_.reset();
  if (core_) pw_core_disconnect(core_);
  if (context_) pw_context_destroy(context_);
  if (loop_) pw_thread_loop_destroy(loop_);
  timer_ = nullptr;
  stream_ = nullptr;
  hook_.reset();
  core_ = nullptr;
  context_ = nullptr;
  loop_ = nullptr;
}

void PipeWireVideoStream::formatChanged(const spa_pod* format) {
  spa_video_info_raw info{};
  if (spa_format_video_raw_parse(format, &info) < 0) return;
  const spa_pod_prop* modifierProp = spa_pod_find_prop(format, nullptr, SPA_FORMAT_VIDEO_modifier);
  const bool dmaBuf = modifierProp != nullptr;
  // Until the producer fixed the modifier (one of ours: the link shares no other) it has no buffers for us; it
  // sends the format again when it did.
  if (dmaBuf && !modifierFixed(*modifierProp)) return;
  format_ = info.format;
  width_ = static_cast<int>(info.size.width);
  height_ = static_cast<int>(info.size.height);
  std::uint8_t buffer[1024];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
  const spa_pod* params[3];
  const int dataTypes = dmaBuf ? 1 << SPA_DATA_DmaBuf : (1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd);
  params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(4, 3, 8),
      SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int(dataTypes)));
  constexpr int regions = static_cast<int>(sizeof(spa_meta_region) * kMaxDamageRegions);
  params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoDamage),
      SPA_PARAM_META_size, SPA_POD_CHOICE_RANGE_Int(regions, static_cast<int>(sizeof(spa_meta_region)), regions)));
  params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
      SPA_PARAM_META_size,
      SPA_POD_CHOICE_RANGE_Int(cursorMetaSize(64, 64), cursorMetaSize(1, 1), cursorMetaSize(kMaxCursor, kMaxCursor))));
  pw_stream_update_params(stream_, params, 3);
}

void PipeWireVideoStream::formatCleared() {
  if (streamed_) stop("the screen cast ended");
}

void PipeWireVideoStream::bufferAdded(pw_buffer* buffer) {
  // PipeWire maps shared memory; a DMA-BUF is mapped here, once for the buffer's life.
  if (buffer->buffer->n_datas == 0) return;
  const spa_data& d = buffer->buffer->datas[0];
  if (d.type != SPA_DATA_DmaBuf || d.data) return;
  auto plane = DmaBufPlane::map(static_cast<int>(d.fd), d.mapoffset, d.maxsize);
  if (!plane) {
    stop(plane.error());
    return;
  }
  picture_->planes.insert_or_assign(buffer, std::move(*plane));
}

const std::uint8_t* PipeWireVideoStream::pixelsOf(pw_buffer* buffer) const {
  if (buffer->buffer->n_datas == 0) return nullptr;
  if (const auto plane = picture_->planes.find(buffer); plane != picture_->planes.end()) return plane->second.bytes();
  return static_cast<const std::uint8_t*>(buffer->buffer->datas[0].data);
}

template <class Use>
void PipeWireVideoStream::readHeld(Use&& use) {
  const spa_data& d = held_->buffer->datas[0];
  const int stride = d.chunk->stride > 0 ? d.chunk->stride : width_ * 4;
  const auto needed = static_cast<std::size_t>(stride) * height_;
  if (width_ <= 0 || height_ <= 0 || d.chunk->offset + needed > d.maxsize) return;
  const auto plane = picture_->planes.find(held_);
  std::optional<DmaBufPlane::Read> read;
  if (plane != picture_->planes.end()) read.emplace(plane->second);
  use(pixelsOf(held_) + d.chunk->offset, stride);
}

void PipeWireVideoStream::bufferRemoved(pw_buffer* buffer) {
  picture_->planes.erase(buffer);
  if (held_ == buffer) {
    held_ = nullptr;
    heldChanged_ = false;
  }
}

void PipeWireVideoStream::bufferArrived() {
  pw_buffer* newest = nullptr;
  // Only the newest counts; older ones go back at once, their damage kept.
  while (pw_buffer* b = pw_stream_dequeue_buffer(stream_)) {
    spa_buffer* sb = b->buffer;
    const bool hasPixels = pixelsOf(b) && sb->datas[0].chunk->size > 0 &&
                           !(sb->datas[0].chunk->flags & SPA_CHUNK_FLAG_CORRUPTED);
    if (auto* cursor = static_cast<spa_meta_cursor*>(spa_buffer_find_meta_data(sb, SPA_META_Cursor, sizeof(spa_meta_cursor)));
        cursor && options_.cursor) {
      options_.cursor->known = spa_meta_cursor_is_valid(cursor);
      options_.cursor->x = cursor->position.x;
      options_.cursor->y = cursor->position.y;
    }
    if (!hasPixels) {
      // A cursor-only update: no new picture.
      pw_stream_queue_buffer(stream_, b);
      continue;
    }
    std::vector<CaptureRect> damage;
    bool everything = true;
    if (auto* meta = spa_buffer_find_meta(sb, SPA_META_VideoDamage)) {
      everything = false;
      spa_meta_region* region;
      spa_meta_for_each(region, meta) {
        if (!spa_meta_region_is_valid(region)) break;
        damage.push_back({region->region.position.x, region->region.position.y,
                          static_cast<int>(region->region.size.width), static_cast<int>(region->region.size.height)});
      }
      if (damage.empty()) everything = true;
    }
    picture_->picture.changed(damagedBands(damage, {0, 0, width_, height_}), everything);
    if (newest) pw_stream_queue_buffer(stream_, newest);
    newest = b;
  }
  if (!newest) return;
  if (held_) pw_stream_queue_buffer(stream_, held_);
  held_ = newest;
  heldChanged_ = true;
  // A still may wait for the first picture.
  pw_thread_loop_signal(loop_, false);
}

std::expected<PictureBuffer, std::string> PipeWireVideoStream::still(int width, int height,
                                                                    std::chrono::milliseconds wait) {
  pw_thread_loop_lock(loop_);
  timespec deadline{};
  pw_thread_loop_get_time(loop_, &deadline, std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count());
  while (!held_ && !stopped_ && !stillsEnded_)
    if (pw_thread_loop_timed_wait_full(loop_, &deadline) != 0) break;
  std::expected<PictureBuffer, std::string> result = std::unexpected("the compositor sent no picture");
  if (stopped_ || stillsEnded_) result = std::unexpected("the screen cast ended");
  if (held_ && !stopped_ && !stillsEnded_) {
    // Under the loop's lock the held buffer stays ours; a converter of its own leaves the stream's picture alone.
    auto picture = I420Picture::create(width, height);
    if (!picture) result = std::unexpected("the output size must be positive and even");
    if (picture) readHeld([&](const std::uint8_t* rows, int stride) {
      I420Converter converter(1);
      if (converter.convert(rows, width_, height_, stride, *picture, {})) result = PictureBuffer(std::move(picture));
    });
  }
  pw_thread_loop_unlock(loop_);
  return result;
}

void PipeWireVideoStream::endStills() {
  pw_thread_loop_lock(loop_);
  stillsEnded_ = true;
  pw_thread_loop_signal(loop_, false);
  pw_thread_loop_unlock(loop_);
}

void PipeWireVideoStream::tick() {
  if (stopped_ || !streamed_) return;
  CapturedFrame frame;
  frame.ptsUs = support::uptimeMicros();
  if (held_ && heldChanged_) {
    readHeld([&](const std::uint8_t* rows, int stride) {
      frame.picture = picture_->picture.convert(rows, width_, height_, stride, options_.config.width,
                                                options_.config.height);
    });
    if (!frame.picture) return;
    heldChanged_ = false;
  } else {
    frame.status = FrameStatus::Idle;
  }
  if (handlers_.onFrame) handlers_.onFrame(frame);
}

void PipeWireVideoStream::stateChanged(int state, const char* error) {
  if (state == PW_STREAM_STATE_STREAMING) streamed_ = true;
  if (state == PW_STREAM_STATE_ERROR) stop(error ? error : "the screen cast failed");
  // The compositor ended the cast (its session closed, the grant was revoked).
  if (state == PW_STREAM_STATE_UNCONNECTED && streamed_) stop("the screen cast ended");
}

void PipeWireVideoStream::stop(const std::string& why) {
  if (stopped_) return;
  stopped_ = true;
  pw_thread_loop_signal(loop_, false);
  if (handlers_.onStopped) handlers_.onStopped(why);
}

}  // namespace zv::app::platform

#include "app/platform/audio_output/pulse_audio_output.hpp"

#include <cstring>
#include <deque>

#include <pulse/pulseaudio.h>

namespace zv::app::platform {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::uint32_t kChannels = 2;
constexpr std::size_t kFrameBytes = kChannels * sizeof(float);
// The target fill of the server's buffer: enough to ride over a scheduling hiccup, short enough to stay live.
constexpr std::uint32_t kTargetBytes = kRate / 25 * kFrameBytes;  // 40 ms

// Holds the main loop's lock for a scope; a no-op on the loop's own thread, which runs its callbacks locked.
class LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* loop) : loop_(pa_threaded_mainloop_in_thread(loop) ? nullptr : loop) {
    if (loop_) pa_threaded_mainloop_lock(loop_);
  }
  ~LoopLock() {
    if (loop_) pa_threaded_mainloop_unlock(loop_);
  }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

}  // namespace

struct PulseAudioOutput::Pending {
  struct Entry {
    std::shared_ptr<const StereoBuffer> buffer;
    std::function<void()> completion;
    std::size_t written = 0;  // frames already handed to the server
  };
  std::deque<Entry> entries;
  std::string defaultSink;  // the sink the stream was started on
};

PulseAudioOutput::PulseAudioOutput(std::string server)
    : server_(std::move(server)), pending_(std::make_unique<Pending>()) {
  loop_ = pa_threaded_mainloop_new();
  if (!loop_) return;
  pa_threaded_mainloop_set_name(loop_, "zv-audio-out");
  if (pa_threaded_mainloop_start(loop_) < 0) {
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
  }
}

PulseAudioOutput::~PulseAudioOutput() {
  if (!loop_) return;
  stop();
  {
    LoopLock lock(loop_);
    if (context_) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_set_subscribe_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
      context_ = nullptr;
    }
  }
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

void PulseAudioOutput::onContextState(pa_context*, void* self) {
  pa_threaded_mainloop_signal(static_cast<PulseAudioOutput*>(self)->loop_, 0);
}

void PulseAudioOutput::onStreamState(pa_stream* stream, void* self) {
  auto* output = static_cast<PulseAudioOutput*>(self);
  pa_threaded_mainloop_signal(output->loop_, 0);
  const pa_stream_state_t state = pa_stream_get_state(stream);
  // The device went away under a running stream: the same as a change of device.
  // The stream is not closed inside its own callback: the loop runs the change next.
  if (stream == output->stream_ && (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED))
    pa_mainloop_api_once(
        pa_threaded_mainloop_get_api(output->loop_),
        [](pa_mainloop_api*, void* self) { static_cast<PulseAudioOutput*>(self)->deviceChanged(); }, output);
}

void PulseAudioOutput::onWrite(pa_stream*, std::size_t bytes, void* self) {
  static_cast<PulseAudioOutput*>(self)->writeWhatFits(bytes);
}

// Called with the loop locked. A connection that failed is made again, so that a sound server started later
// is found.
bool PulseAudioOutput::connectContext() {
  if (context_ && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
    while (pa_context_get_state(context_) != PA_CONTEXT_READY) {
      if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) return false;
      pa_threaded_mainloop_wait(loop_);
    }
    return true;
  }
  if (context_) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_unref(context_);
  }
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "ZVRemote");
  if (!context_) return false;
  pa_context_set_state_callback(context_, &PulseAudioOutput::onContextState, this);
  if (pa_context_connect(context_, server_.empty() ? nullptr : server_.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return false;
  while (pa_context_get_state(context_) != PA_CONTEXT_READY) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) return false;
    pa_threaded_mainloop_wait(loop_);
  }
  // A new default sink is a change of output device.
  pa_context_set_subscribe_callback(
      context_,
      [](pa_context*, pa_subscription_event_type_t event, std::uint32_t, void* self) {
        if ((event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SERVER)
          static_cast<PulseAudioOutput*>(self)->checkDefaultSink();
      },
      this);
  if (pa_operation* op = pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr))
    pa_operation_unref(op);
  return true;
}

// Called with the loop locked (from outside the loop thread): waits for an operation's callback.
void PulseAudioOutput::await(pa_operation* op) {
  if (!op) return;
  while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop_);
  pa_operation_unref(op);
}

std::optional<OutputFormat> PulseAudioOutput::outputFormat() {
  if (!loop_) return std::nullopt;
  LoopLock lock(loop_);
  if (!connectContext()) return std::nullopt;
  struct Query {
    PulseAudioOutput* self;
    std::string sink;
    std::optional<OutputFormat> format;
  } query{this, {}, std::nullopt};
  await(pa_context_get_server_info(
      context_,
      [](pa_context*, const pa_server_info* info, void* q) {
        auto* query = static_cast<Query*>(q);
        if (info && info->default_sink_name) query->sink = info->default_sink_name;
        pa_threaded_mainloop_signal(query->self->loop_, 0);
      },
      &query));
  if (query.sink.empty()) return std::nullopt;
  await(pa_context_get_sink_info_by_name(
      context_, query.sink.c_str(),
      [](pa_context*, const pa_sink_info* info, int eol, void* q) {
        auto* query = static_cast<Query*>(q);
        if (!eol && info && info->sample_spec.rate > 0 && info->sample_spec.channels > 0)
          query->format = OutputFormat{static_cast<double>(info->sample_spec.rate), info->sample_spec.channels};
        pa_threaded_mainloop_signal(query->self->loop_, 0);
      },
      &query));
  if (query.format) pending_->defaultSink = query.sink;
  return query.format;
}

bool PulseAudioOutput::start() {
  if (!loop_) return false;
  LoopLock lock(loop_);
  if (stream_) return true;
  if (!connectContext()) return false;
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, kChannels};
  pa_stream* stream = pa_stream_new(context_, "remote sound", &spec, nullptr);
  if (!stream) return false;
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = kTargetBytes;
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(-1);
  pa_stream_set_state_callback(stream, &PulseAudioOutput::onStreamState, this);
  pa_stream_set_write_callback(stream, &PulseAudioOutput::onWrite, this);
  const auto flags =
      static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
  if (pa_stream_connect_playback(stream, nullptr, &attr, flags, nullptr, nullptr) < 0) {
    pa_stream_unref(stream);
    return false;
  }
  while (pa_stream_get_state(stream) == PA_STREAM_CREATING) pa_threaded_mainloop_wait(loop_);
  if (pa_stream_get_state(stream) != PA_STREAM_READY) {
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_unref(stream);
    return false;
  }
  if (const char* sink = pa_stream_get_device_name(stream)) pending_->defaultSink = sink;
  stream_ = stream;
  return true;
}

// Called with the loop locked.
void PulseAudioOutput::closeStream() {
  if (!stream_) return;
  pa_stream* stream = stream_;
  stream_ = nullptr;
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  pa_stream_set_write_callback(stream, nullptr, nullptr);
  pa_stream_disconnect(stream);
  pa_stream_unref(stream);
  dropPending();
}

void PulseAudioOutput::stop() {
  if (!loop_) return;
  LoopLock lock(loop_);
  closeStream();
}

bool PulseAudioOutput::isRunning() {
  if (!loop_) return false;
  LoopLock lock(loop_);
  return stream_ != nullptr;
}

void PulseAudioOutput::schedule(std::shared_ptr<const StereoBuffer> buffer, std::function<void()> completion) {
  if (!loop_) {
    if (completion) completion();
    return;
  }
  LoopLock lock(loop_);
  if (!stream_ || !buffer || buffer->frames() == 0 || buffer->right.size() != buffer->frames()) {
    if (completion) completion();
    return;
  }
  pending_->entries.push_back({std::move(buffer), std::move(completion), 0});
  writeWhatFits(pa_stream_writable_size(stream_));
}

void PulseAudioOutput::setVolume(float volume) {
  if (!loop_) return;
  LoopLock lock(loop_);
  volume_ = volume;
}

void PulseAudioOutput::setOnConfigurationChange(std::function<void()> handler) {
  if (!loop_) return;
  LoopLock lock(loop_);
  onConfigurationChange_ = std::move(handler);
}

// Called with the loop locked: interleaves the waiting buffers into the server's free space. A buffer's
// completion runs once its last frame has been handed over.
void PulseAudioOutput::writeWhatFits(std::size_t writable) {
  if (!stream_ || writable == std::size_t(-1)) return;
  while (writable >= kFrameBytes && !pending_->entries.empty()) {
    auto& entry = pending_->entries.front();
    const std::size_t frames = std::min(writable / kFrameBytes, entry.buffer->frames() - entry.written);
    void* data = nullptr;
    std::size_t bytes = frames * kFrameBytes;
    if (pa_stream_begin_write(stream_, &data, &bytes) < 0 || !data) return;
    const std::size_t n = std::min(frames, bytes / kFrameBytes);
    auto* out = static_cast<float*>(data);
    for (std::size_t i = 0; i < n; ++i) {
      out[2 * i] = entry.buffer->left[entry.written + i] * volume_;
      out[2 * i + 1] = entry.buffer->right[entry.written + i] * volume_;
    }
    if (pa_stream_write(stream_, data, n * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
    entry.written += n;
    writable -= n * kFrameBytes;
    if (entry.written == entry.buffer->frames()) {
      auto completion = std::move(entry.completion);
      pending_->entries.pop_front();
      if (completion) completion();
    }
  }
}

// Called with the loop locked.
void PulseAudioOutput::dropPending() {
  auto entries = std::move(pending_->entries);
  pending_->entries.clear();
  for (auto& entry : entries)
    if (entry.completion) entry.completion();
}

// On the loop thread: the default sink may have moved.
void PulseAudioOutput::checkDefaultSink() {
  if (pa_operation* op = pa_context_get_server_info(
          context_,
          [](pa_context*, const pa_server_info* info, void* self) {
            auto* output = static_cast<PulseAudioOutput*>(self);
            const std::string sink = info && info->default_sink_name ? info->default_sink_name : "";
            if (sink == output->pending_->defaultSink) return;
            output->pending_->defaultSink = sink;
            output->deviceChanged();
          },
          this))
    pa_operation_unref(op);
}

// On the loop thread: the engine stops, then its owner hears of the change.
void PulseAudioOutput::deviceChanged() {
  closeStream();
  if (onConfigurationChange_) onConfigurationChange_();
}

}  // namespace zv::app::platform

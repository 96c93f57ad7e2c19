#include "app/platform/audio_capture/pulse_audio_capture.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>

#include <pulse/pulseaudio.h>

#include "app/support/uptime.hpp"

namespace zv::app::platform {
namespace {

constexpr pa_usec_t kTickUs = 10'000;
// What one program's stream may hold before the oldest goes (a stream the mix cannot keep up with).
constexpr std::size_t kMaxBufferedTicks = 20;
// A stream joins the mix once it has this much, so that its packets arriving a little late leave no gaps.
constexpr std::size_t kPrebufferTicks = 2;

class PulseMixStream : public AudioCaptureStream {
 public:
  PulseMixStream(std::uint32_t rate, std::uint32_t channels, AudioCapture::Handler handler)
      : spec_{PA_SAMPLE_FLOAT32LE, rate, static_cast<std::uint8_t>(channels)},
        tickSamples_(rate / 100 * channels),
        handler_(std::move(handler)) {}

  ~PulseMixStream() override {
    if (!loop_) return;
    pa_threaded_mainloop_lock(loop_);
    if (timer_) pa_threaded_mainloop_get_api(loop_)->time_free(timer_);
    for (auto& [index, source] : sources_) closeSource(*source);
    if (context_) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_set_subscribe_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }

  // Connects and starts the mix; the error when the server cannot be reached.
  std::expected<void, std::string> open(const std::string& server) {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return std::unexpected("PulseAudio: no main loop");
    pa_threaded_mainloop_set_name(loop_, "zv-audio-in");
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "ZVRemote");
    if (!context_) return std::unexpected("PulseAudio: no context");
    pa_context_set_state_callback(context_, [](pa_context*, void* self) {
      pa_threaded_mainloop_signal(static_cast<PulseMixStream*>(self)->loop_, 0);
    }, this);
    if (pa_context_connect(context_, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(loop_) < 0) {
      return std::unexpected(std::string("PulseAudio: ") + pa_strerror(pa_context_errno(context_)));
    }
    pa_threaded_mainloop_lock(loop_);
    while (PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) && pa_context_get_state(context_) != PA_CONTEXT_READY)
      pa_threaded_mainloop_wait(loop_);
    const bool ready = pa_context_get_state(context_) == PA_CONTEXT_READY;
    if (ready) {
      // Programs that start or stop playing, move to another sink, or a new default sink: the mix is made anew.
      pa_context_set_subscribe_callback(
          context_, [](pa_context*, pa_subscription_event_type_t, std::uint32_t, void* self) {
            static_cast<PulseMixStream*>(self)->refresh();
          }, this);
      const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SERVER);
      if (pa_operation* op = pa_context_subscribe(context_, mask, nullptr, nullptr)) pa_operation_unref(op);
      refresh();
      nextTick_ = pa_rtclock_now() + kTickUs;
      timer_ = pa_context_rttime_new(context_, nextTick_, &PulseMixStream::onTick, this);
    }
    const std::string error = pa_strerror(pa_context_errno(context_));
    pa_threaded_mainloop_unlock(loop_);
    if (!ready) return std::unexpected("PulseAudio: " + error);
    return {};
  }

 private:
  // One other program's playback stream, heard through the default sink's monitor narrowed to it.
  struct Source {
    PulseMixStream* owner;
    pa_stream* stream = nullptr;
    std::deque<float> samples;
    bool mixing = false;  // prebuffered
  };

  // Everything below runs on the loop's thread, which holds the loop's lock.

  void refresh() {
    if (pa_operation* op = pa_context_get_server_info(context_, &PulseMixStream::onServerInfo, this)) pa_operation_unref(op);
  }

  static void onServerInfo(pa_context* c, const pa_server_info* info, void* self) {
    if (!info || !info->default_sink_name) return;
    if (pa_operation* op = pa_context_get_sink_info_by_name(c, info->default_sink_name, &PulseMixStream::onSink, self))
      pa_operation_unref(op);
  }

  static void onSink(pa_context* c, const pa_sink_info* info, int eol, void* p) {
    auto* self = static_cast<PulseMixStream*>(p);
    if (eol || !info || !info->monitor_source_name) return;
    if (info->index != self->sinkIndex_) {
      // Another default sink: every stream is heard anew on its monitor.
      for (auto& [index, source] : self->sources_) self->closeSource(*source);
      self->sources_.clear();
      self->sinkIndex_ = info->index;
      self->monitor_ = info->monitor_source_name;
    }
    self->listed_.clear();
    if (pa_operation* op = pa_context_get_sink_input_info_list(c, &PulseMixStream::onSinkInput, self))
      pa_operation_unref(op);
  }

  static void onSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* p) {
    auto* self = static_cast<PulseMixStream*>(p);
    if (!eol) {
      // Our own playback (a session this program views, its own sounds) is left out.
      const char* pid = info ? pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID) : nullptr;
      const bool ours = pid && std::to_string(::getpid()) == pid;
      if (info && info->sink == self->sinkIndex_ && !ours) self->listed_.insert(info->index);
      return;
    }
    std::erase_if(self->sources_, [&](auto& entry) {
      if (self->listed_.contains(entry.first)) return false;
      self->closeSource(*entry.second);
      return true;
    });
    for (const std::uint32_t index : self->listed_) {
      if (self->sources_.size() >= kMaxSources) break;
      if (!self->sources_.contains(index)) self->openSource(index);
    }
  }

  void openSource(std::uint32_t sinkInput) {
    auto source = std::make_unique<Source>();
    source->owner = this;
    source->stream = pa_stream_new(context_, "system audio", &spec_, nullptr);
    if (!source->stream) return;
    pa_stream_set_monitor_stream(source->stream, sinkInput);
    pa_stream_set_read_callback(source->stream, &PulseMixStream::onRead, source.get());
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(tickSamples_ * sizeof(float));
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(source->stream, monitor_.c_str(), &attr, flags) < 0) {
      closeSource(*source);
      return;
    }
    sources_.emplace(sinkInput, std::move(source));
  }

  void closeSource(Source& source) {
    if (!source.stream) return;
    pa_stream_set_read_callback(source.stream, nullptr, nullptr);
    pa_stream_disconnect(source.stream);
    pa_stream_unref(source.stream);
    source.stream = nullptr;
  }

  static void onRead(pa_stream* stream, std::size_t, void* p) {
    auto* source = static_cast<Source*>(p);
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
      // A hole in the stream (data none) is dropped like the rest of what was read.
      if (data) {
        const auto* samples = static_cast<const float*>(data);
        source->samples.insert(source->samples.end(), samples, samples + bytes / sizeof(float));
      }
      pa_stream_drop(stream);
    }
    const std::size_t limit = kMaxBufferedTicks * source->owner->tickSamples_;
    if (source->samples.size() > limit) source->samples.erase(source->samples.begin(), source->samples.end() - limit);
  }

  static void onTick(pa_mainloop_api*, pa_time_event* timer, const struct timeval*, void* p) {
    auto* self = static_cast<PulseMixStream*>(p);
    self->mixTick();
    self->nextTick_ += kTickUs;
    // Behind by more than a tick (the loop was held up): start again from now rather than catching up in a burst.
    const pa_usec_t now = pa_rtclock_now();
    if (self->nextTick_ + kTickUs < now) self->nextTick_ = now + kTickUs;
    pa_context_rttime_restart(self->context_, timer, self->nextTick_);
  }

  // Ten milliseconds of the other programs' sound, silence where none plays.
  void mixTick() {
    AudioSampleBuffer buffer;
    buffer.sampleRate = spec_.rate;
    buffer.channelsPerFrame = spec_.channels;
    buffer.frames = tickSamples_ / spec_.channels;
    std::vector<float> mix(tickSamples_, 0.0f);
    for (auto& [index, source] : sources_) {
      auto& s = source->samples;
      if (!source->mixing && s.size() >= kPrebufferTicks * tickSamples_) source->mixing = true;
      if (!source->mixing) continue;
      const std::size_t n = std::min(s.size(), tickSamples_);
      for (std::size_t i = 0; i < n; ++i) mix[i] += s[i];
      s.erase(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
      // Run dry: it waits to fill again.
      if (s.empty()) source->mixing = false;
    }
    for (float& v : mix) v = std::clamp(v, -1.0f, 1.0f);
    buffer.buffers.emplace_back(mix.size() * sizeof(float));
    std::memcpy(buffer.buffers[0].data(), mix.data(), mix.size() * sizeof(float));
    // The buffer's first frame was heard one buffer ago.
    buffer.ptsUs = support::uptimeMicros() - kTickUs;
    handler_(buffer);
  }

  static constexpr std::size_t kMaxSources = 32;

  pa_sample_spec spec_;
  std::size_t tickSamples_;
  AudioCapture::Handler handler_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_time_event* timer_ = nullptr;
  pa_usec_t nextTick_ = 0;
  std::uint32_t sinkIndex_ = PA_INVALID_INDEX;
  std::string monitor_;
  std::set<std::uint32_t> listed_;  // the sink inputs of the listing under way
  std::map<std::uint32_t, std::unique_ptr<Source>> sources_;
};

}  // namespace

PulseAudioCapture::PulseAudioCapture(std::string server) : server_(std::move(server)) {}

std::expected<std::unique_ptr<AudioCaptureStream>, std::string> PulseAudioCapture::start(std::uint32_t sampleRate,
                                                                                        std::uint32_t channels,
                                                                                        Handler handler) {
  if (sampleRate < 8000 || channels < 1 || channels > 8) return std::unexpected("unsupported sample format");
  auto stream = std::make_unique<PulseMixStream>(sampleRate, channels, std::move(handler));
  if (auto opened = stream->open(server_); !opened) return std::unexpected(opened.error());
  return stream;
}

}  // namespace zv::app::platform

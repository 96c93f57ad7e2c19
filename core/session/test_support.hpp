#pragma once
// Small builders and recorders for the session module's tests.
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/ice/candidate/candidate.hpp"
#include "core/session/event_sink.hpp"
#include "core/session/ice_trickle.hpp"

namespace zv::rtc_session::test {

// What a session queues for its peer, read back by the test.
struct Signaling {
  using Msg = messages::ClientToServerMsg;
  Signaling() : Signaling(runtime::unbounded_channel<Msg>()) {}
  explicit Signaling(std::pair<SignalingSender, runtime::Receiver<Msg>> channel)
      : sender(std::move(channel.first)), receiver(std::move(channel.second)) {}
  std::vector<Msg> drain() {
    std::vector<Msg> out;
    while (auto msg = receiver.try_recv()) out.push_back(std::move(*msg));
    return out;
  }
  SignalingSender sender;
  runtime::Receiver<Msg> receiver;
};

struct Side {
  ice::CandidateType type = ice::CandidateType::Host;
  std::uint32_t priority = 0;
  std::string address;
};

inline ice::CandidatePtr candidate(const Side& side) {
  ice::Candidate::Init init;
  init.network_type = ice::NetworkType::Udp4;
  init.candidate_type = side.type;
  init.component = 1;
  init.address = side.address;
  init.port = 50000;
  init.preset_priority = side.priority;
  return std::make_shared<ice::Candidate>(std::move(init));
}

// Records what a session reports; usable from several threads.
class RecordingEvents : public EventSink {
 public:
  struct Bitrate {
    std::uint32_t kbps;
    bool is_relay;
    friend bool operator==(const Bitrate&, const Bitrate&) = default;
  };

  std::vector<std::string> status_lines() const {
    std::lock_guard lock(mutex_);
    return status_;
  }
  std::vector<Bitrate> bitrates() const {
    std::lock_guard lock(mutex_);
    return bitrates_;
  }
  std::vector<messages::ReliableInputPacket> reliable_inputs() const {
    std::lock_guard lock(mutex_);
    return reliable_;
  }
  std::vector<messages::FastInputPacket> fast_inputs() const {
    std::lock_guard lock(mutex_);
    return fast_;
  }
  struct Started {
    std::string session_id;
    std::string caller;
    std::uint16_t fps;
    std::uint32_t kbps;
    bool is_relay;
    friend bool operator==(const Started&, const Started&) = default;
  };
  std::vector<Started> started() const {
    std::lock_guard lock(mutex_);
    return started_;
  }
  struct Connected {
    std::string session_id;
    std::string host;
    bool is_relay;
    friend bool operator==(const Connected&, const Connected&) = default;
  };
  std::vector<Connected> connected() const {
    std::lock_guard lock(mutex_);
    return connected_;
  }
  std::vector<ClientTelemetry> telemetry() const {
    std::lock_guard lock(mutex_);
    return telemetry_;
  }
  std::vector<VideoFrame> frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  std::size_t frame_count() const {
    std::lock_guard lock(mutex_);
    return frames_.size();
  }
  struct Audio {
    std::vector<std::uint8_t> pcm;
    std::uint64_t pts_us;
    std::uint32_t sample_rate;
    std::uint8_t channels;
  };
  std::vector<Audio> audio() const {
    std::lock_guard lock(mutex_);
    return audio_;
  }
  std::vector<bool> cursor_locks() const {
    std::lock_guard lock(mutex_);
    return cursor_locks_;
  }

  void on_signaling_state(bool, std::string_view text) override {
    std::lock_guard lock(mutex_);
    status_.emplace_back(text);
  }
  void on_host_session_started(std::string_view session_id, std::string_view caller, std::uint16_t fps,
                               std::uint32_t kbps, bool is_relay) override {
    std::lock_guard lock(mutex_);
    started_.push_back({std::string(session_id), std::string(caller), fps, kbps, is_relay});
  }
  void on_host_session_ended(std::string_view, std::string_view) override {}
  void on_host_fast_input(const messages::FastInputPacket& packet) override {
    std::lock_guard lock(mutex_);
    fast_.push_back(packet);
  }
  void on_host_reliable_input(messages::ReliableInputPacket packet) override {
    std::lock_guard lock(mutex_);
    reliable_.push_back(std::move(packet));
  }
  void on_host_bitrate_changed(std::uint32_t kbps, bool is_relay) override {
    std::lock_guard lock(mutex_);
    bitrates_.push_back({kbps, is_relay});
  }
  void on_client_session_connected(std::string_view session_id, std::string_view host, bool is_relay) override {
    std::lock_guard lock(mutex_);
    connected_.push_back({std::string(session_id), std::string(host), is_relay});
  }
  void on_client_session_ended(std::string_view, std::string_view) override {}
  void on_client_video_frame(VideoFrame frame) override {
    std::lock_guard lock(mutex_);
    frames_.push_back(std::move(frame));
  }
  void on_client_audio_frame(std::span<const std::uint8_t> pcm, std::uint64_t pts_us, std::uint32_t sample_rate,
                             std::uint8_t channels) override {
    std::lock_guard lock(mutex_);
    audio_.push_back({{pcm.begin(), pcm.end()}, pts_us, sample_rate, channels});
  }
  void on_client_cursor_lock(bool locked) override {
    std::lock_guard lock(mutex_);
    cursor_locks_.push_back(locked);
  }
  void on_client_telemetry(const ClientTelemetry& telemetry) override {
    std::lock_guard lock(mutex_);
    telemetry_.push_back(telemetry);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> status_;
  std::vector<Bitrate> bitrates_;
  std::vector<messages::ReliableInputPacket> reliable_;
  std::vector<messages::FastInputPacket> fast_;
  std::vector<Started> started_;
  std::vector<Connected> connected_;
  std::vector<ClientTelemetry> telemetry_;
  std::vector<bool> cursor_locks_;
  std::vector<VideoFrame> frames_;
  std::vector<Audio> audio_;
};

}  // namespace zv::rtc_session::test

#pragma once
// Audio output for tests: records starts, volumes and scheduled buffers, and completes buffers when the
// test says (as the device finishes playing them), on the calling thread.
#include <condition_variable>
#include <deque>
#include <mutex>

#include "app/platform/audio_output/audio_output.hpp"

namespace zv::app::platform {

class FakeAudioOutput : public AudioOutput {
 public:
  std::optional<OutputFormat> outputFormat() override;
  bool start() override;
  void stop() override;
  bool isRunning() override;
  void schedule(std::shared_ptr<const StereoBuffer> buffer, std::function<void()> completion) override;
  void setVolume(float volume) override;
  void setOnConfigurationChange(std::function<void()> handler) override;

  // What the test plants.
  void setDevice(std::optional<OutputFormat> format);
  void setStartFails(bool fails);
  // While held, outputFormat() waits: to keep the caller's thread busy at a known point.
  void holdFormatQueries(bool hold);
  // How many outputFormat() calls wait on the hold now.
  int heldFormatQueries() const;
  // Completes the oldest n scheduled buffers (as played); returns how many it completed.
  int completeOldest(int n = 1);
  // A change of device: stops the engine, then runs the handler.
  void changeConfiguration();

  // What the test reads.
  int starts() const;
  float volume() const;
  // Every buffer scheduled while running, in order (completed or not).
  std::vector<std::shared_ptr<const StereoBuffer>> scheduled() const;

 private:
  struct Waiting {
    std::shared_ptr<const StereoBuffer> buffer;
    std::function<void()> completion;
  };
  std::vector<std::function<void()>> dropWaitingLocked();

  mutable std::mutex mutex_;
  std::optional<OutputFormat> format_ = OutputFormat{48000, 2};
  bool startFails_ = false;
  bool holdFormat_ = false;
  int heldFormatQueries_ = 0;
  std::condition_variable released_;
  bool running_ = false;
  int starts_ = 0;
  float volume_ = 1.0f;
  std::function<void()> onConfigurationChange_;
  std::vector<std::shared_ptr<const StereoBuffer>> scheduled_;
  std::deque<Waiting> waiting_;
};

}  // namespace zv::app::platform

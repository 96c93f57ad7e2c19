#include "app/platform/audio_output/fake_audio_output.hpp"

namespace zv::app::platform {

std::optional<OutputFormat> FakeAudioOutput::outputFormat() {
  std::unique_lock lock(mutex_);
  ++heldFormatQueries_;
  released_.wait(lock, [&] { return !holdFormat_; });
  --heldFormatQueries_;
  return format_;
}

bool FakeAudioOutput::start() {
  std::lock_guard lock(mutex_);
  if (startFails_ || !format_) return false;
  if (!running_) ++starts_;
  running_ = true;
  return true;
}

std::vector<std::function<void()>> FakeAudioOutput::dropWaitingLocked() {
  std::vector<std::function<void()>> completions;
  for (auto& w : waiting_) completions.push_back(std::move(w.completion));
  waiting_.clear();
  return completions;
}

void FakeAudioOutput::stop() {
  std::vector<std::function<void()>> completions;
  {
    std::lock_guard lock(mutex_);
    running_ = false;
    completions = dropWaitingLocked();
  }
  for (auto& c : completions)
    if (c) c();
}

bool FakeAudioOutput::isRunning() {
  std::lock_guard lock(mutex_);
  return running_;
}

void FakeAudioOutput::schedule(std::shared_ptr<const StereoBuffer> buffer, std::function<void()> completion) {
  {
    std::lock_guard lock(mutex_);
    if (running_) {
      scheduled_.push_back(buffer);
      waiting_.push_back({std::move(buffer), std::move(completion)});
      return;
    }
  }
  if (completion) completion();
}

void FakeAudioOutput::setVolume(float volume) {
  std::lock_guard lock(mutex_);
  volume_ = volume;
}

void FakeAudioOutput::setOnConfigurationChange(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  onConfigurationChange_ = std::move(handler);
}

void FakeAudioOutput::setDevice(std::optional<OutputFormat> format) {
  std::lock_guard lock(mutex_);
  format_ = format;
}

void FakeAudioOutput::holdFormatQueries(bool hold) {
  {
    std::lock_guard lock(mutex_);
    holdFormat_ = hold;
  }
  released_.notify_all();
}

int FakeAudioOutput::heldFormatQueries() const {
  std::lock_guard lock(mutex_);
  return holdFormat_ ? heldFormatQueries_ : 0;
}

void FakeAudioOutput::setStartFails(bool fails) {
  std::lock_guard lock(mutex_);
  startFails_ = fails;
}

int FakeAudioOutput::completeOldest(int n) {
  int done = 0;
  for (; done < n; ++done) {
    std::function<void()> completion;
    {
      std::lock_guard lock(mutex_);
      if (waiting_.empty()) break;
      completion = std::move(waiting_.front().completion);
      waiting_.pop_front();
    }
    if (completion) completion();
  }
  return done;
}

void FakeAudioOutput::changeConfiguration() {
  stop();
  std::function<void()> handler;
  {
    std::lock_guard lock(mutex_);
    handler = onConfigurationChange_;
  }
  if (handler) handler();
}

int FakeAudioOutput::starts() const {
  std::lock_guard lock(mutex_);
  return starts_;
}

float FakeAudioOutput::volume() const {
  std::lock_guard lock(mutex_);
  return volume_;
}

std::vector<std::shared_ptr<const StereoBuffer>> FakeAudioOutput::scheduled() const {
  std::lock_guard lock(mutex_);
  return scheduled_;
}

}  // namespace zv::app::platform

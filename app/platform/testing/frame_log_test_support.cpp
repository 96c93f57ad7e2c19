#include "app/platform/testing/frame_log_test_support.hpp"

#include "app/platform/testing/xvfb_test_support.hpp"

namespace zv::app::platform::testing {

int lumaOf(std::uint32_t rgb) {
  const double r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
  return static_cast<int>(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255.0 + 0.5);
}

int centreLuma(const I420Picture& p) { return p.y()[p.height() / 2 * p.strideY() + p.width() / 2]; }

StreamHandlers FrameLog::handlers() {
  return {[this](const CapturedFrame& f) {
            std::lock_guard lock(mutex_);
            frames_.push_back(f);
          },
          [this](const std::string& e) {
            std::lock_guard lock(mutex_);
            stopped_ = e;
          }};
}

std::optional<CapturedFrame> FrameLog::completeAfter(std::size_t from, int limitMs) const {
  std::optional<CapturedFrame> found;
  waitFor([&] {
    const auto frames = all();
    for (std::size_t i = from; i < frames.size(); ++i) {
      if (frames[i].status == FrameStatus::Complete) {
        found = frames[i];
        return true;
      }
    }
    return false;
  }, limitMs);
  return found;
}

std::vector<CapturedFrame> FrameLog::all() const {
  std::lock_guard lock(mutex_);
  return frames_;
}

std::optional<std::string> FrameLog::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

std::string FrameLog::describe() const {
  std::string text;
  for (const auto& f : all()) {
    if (f.status == FrameStatus::Idle) {
      text += "I ";
    } else {
      text += 'C';
      text += std::to_string(centreLuma(*f.picture));
      text += ' ';
    }
  }
  return text;
}

}  // namespace zv::app::platform::testing

#include "app/platform/hevc_encoder/fake_hevc_encoder.hpp"

namespace zv::app::platform {

class FakeHevcEncoderBackend::Session : public HevcCompressionSession {
 public:
  Session(FakeHevcEncoderBackend& backend, int index, int hold) : backend_(backend), index_(index), hold_(hold) {}

  std::expected<void, std::string> encode(const PictureBuffer& picture, std::uint64_t ptsUs, bool forceKeyframe,
                                          const Output& output) override {
    {
      std::lock_guard lock(backend_.mutex_);
      if (backend_.failSubmissions_ > 0) {
        --backend_.failSubmissions_;
        return std::unexpected("planted failure");
      }
      backend_.submissions_.push_back({index_, ptsUs, forceKeyframe, picture});
    }
    if (backend_.whileEncoding_) backend_.whileEncoding_();
    EncodedSample sample;
    sample.isKeyframe = forceKeyframe || first_;
    first_ = false;
    sample.parameterSets = {kVps, kSps, kPps};
    if (sample.isKeyframe) {
      sample.nalUnits = {kIdrSlice};
    } else {
      sample.nalUnits = {kTrailSlice};
    }
    sample.ptsUs = ptsUs;
    held_.push_back(sample);
    if (held_.size() > static_cast<std::size_t>(hold_)) {
      output(held_.front());
      held_.pop_front();
    }
    return {};
  }

  bool holdsOutput() const override { return !held_.empty(); }

  void applyBitrate(std::uint32_t kbps) override {
    std::lock_guard lock(backend_.mutex_);
    backend_.bitrates_.emplace_back(index_, kbps);
  }

 private:
  FakeHevcEncoderBackend& backend_;
  int index_;
  int hold_;
  bool first_ = true;
  std::deque<EncodedSample> held_;
};

std::expected<std::unique_ptr<HevcCompressionSession>, std::string> FakeHevcEncoderBackend::createSession(
    const HevcSessionConfig& config) {
  std::lock_guard lock(mutex_);
  if (failCreations_ > 0) {
    --failCreations_;
    return std::unexpected("planted failure");
  }
  configs_.push_back(config);
  return std::make_unique<Session>(*this, static_cast<int>(configs_.size()) - 1,
                                   config.pipelined ? pipelinedHold_ : holdOutput_);
}

std::vector<HevcSessionConfig> FakeHevcEncoderBackend::configs() const {
  std::lock_guard lock(mutex_);
  return configs_;
}

std::vector<FakeHevcEncoderBackend::Submission> FakeHevcEncoderBackend::submissions() const {
  std::lock_guard lock(mutex_);
  return submissions_;
}

std::vector<std::pair<int, std::uint32_t>> FakeHevcEncoderBackend::bitrates() const {
  std::lock_guard lock(mutex_);
  return bitrates_;
}

void FakeHevcEncoderBackend::failCreations(int n) {
  std::lock_guard lock(mutex_);
  failCreations_ = n;
}

void FakeHevcEncoderBackend::failSubmissions(int m) {
  std::lock_guard lock(mutex_);
  failSubmissions_ = m;
}

void FakeHevcEncoderBackend::holdOutput(int hold) {
  std::lock_guard lock(mutex_);
  holdOutput_ = hold;
}

void FakeHevcEncoderBackend::pipelineHolding(int hold) {
  std::lock_guard lock(mutex_);
  pipelinedHold_ = hold;
}

void FakeHevcEncoderBackend::whileEncoding(std::function<void()> work) { whileEncoding_ = std::move(work); }

bool FakeHevcEncoderBackend::pipelines(int, int) const {
  std::lock_guard lock(mutex_);
  return pipelinedHold_ > 0;
}

}  // namespace zv::app::platform

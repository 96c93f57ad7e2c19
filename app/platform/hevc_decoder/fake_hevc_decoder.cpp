#include "app/platform/hevc_decoder/fake_hevc_decoder.hpp"

namespace zv::app::platform {
namespace {

class FakeFrame : public DecodedFrame {
 public:
  int width() const override { return 16; }
  int height() const override { return 16; }
  const std::uint8_t* plane(int) const override { return bytes_.data(); }
  int stride(int index) const override { return index == 0 ? 16 : 8; }

 private:
  std::vector<std::uint8_t> bytes_ = std::vector<std::uint8_t>(256, 16);
};

}  // namespace

class FakeHevcDecoderBackend::Session : public HevcDecompressionSession {
 public:
  Session(FakeHevcDecoderBackend& backend, int index) : backend_(backend), index_(index) {}
  ~Session() override {
    std::lock_guard lock(backend_.mutex_);
    ++backend_.destroyed_;
  }

  std::expected<void, std::string> decode(std::span<const std::uint8_t> sample, std::uint64_t ptsUs,
                                          const Handler& handler) override {
    Answer answer;
    {
      std::unique_lock lock(backend_.mutex_);
      backend_.decoded_.push_back({index_, {sample.begin(), sample.end()}, ptsUs});
      // Taken on entry, so that answers go to the calls in the order they came.
      answer = backend_.answer_;
      if (!backend_.planned_.empty()) {
        answer = backend_.planned_.front();
        backend_.planned_.pop_front();
      }
      backend_.released_.wait(lock, [&] { return !backend_.hold_; });
    }
    switch (answer) {
      case Answer::QueueError:
        return std::unexpected("planted failure");
      case Answer::OutputError:
        handler(DecodeOutput{});
        break;
      case Answer::NoPicture:
        handler(DecodeOutput{true, nullptr, ptsUs});
        break;
      case Answer::Picture:
        handler(DecodeOutput{true, std::make_shared<FakeFrame>(), ptsUs});
        break;
    }
    return {};
  }

 private:
  FakeHevcDecoderBackend& backend_;
  int index_;
};

std::expected<std::unique_ptr<HevcDecompressionSession>, std::string> FakeHevcDecoderBackend::createSession(
    std::span<const std::uint8_t> vps, std::span<const std::uint8_t> sps, std::span<const std::uint8_t> pps) {
  std::lock_guard lock(mutex_);
  if (failNext_) {
    failNext_ = false;
    return std::unexpected("planted failure");
  }
  sessions_.push_back({{vps.begin(), vps.end()}, {sps.begin(), sps.end()}, {pps.begin(), pps.end()}});
  return std::make_unique<Session>(*this, static_cast<int>(sessions_.size()) - 1);
}

std::vector<FakeHevcDecoderBackend::Made> FakeHevcDecoderBackend::sessions() const {
  std::lock_guard lock(mutex_);
  return sessions_;
}

std::vector<FakeHevcDecoderBackend::Decoded> FakeHevcDecoderBackend::decoded() const {
  std::lock_guard lock(mutex_);
  return decoded_;
}

void FakeHevcDecoderBackend::failNextCreation() {
  std::lock_guard lock(mutex_);
  failNext_ = true;
}

void FakeHevcDecoderBackend::answerWith(Answer answer) {
  std::lock_guard lock(mutex_);
  answer_ = answer;
}

void FakeHevcDecoderBackend::planAnswers(std::vector<Answer> answers) {
  std::lock_guard lock(mutex_);
  planned_.assign(answers.begin(), answers.end());
}

void FakeHevcDecoderBackend::holdDecodes(bool hold) {
  {
    std::lock_guard lock(mutex_);
    hold_ = hold;
  }
  released_.notify_all();
}

int FakeHevcDecoderBackend::destroyedSessions() const {
  std::lock_guard lock(mutex_);
  return destroyed_;
}

}  // namespace zv::app::platform

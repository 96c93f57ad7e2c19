#pragma once
// A decompression backend for tests: sessions record the parameter sets they were made from and the samples
// they were given, and answer each with a small picture, or with the failure the test planted.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "app/platform/hevc_decoder/hevc_decompression_session.hpp"

namespace zv::app::platform {

class FakeHevcDecoderBackend : public HevcDecoderBackend {
 public:
  enum class Answer { Picture, NoPicture, OutputError, QueueError };
  struct Made {
    std::vector<std::uint8_t> vps, sps, pps;
  };
  struct Decoded {
    int session = 0;
    std::vector<std::uint8_t> sample;
    std::uint64_t ptsUs = 0;
  };

  std::expected<std::unique_ptr<HevcDecompressionSession>, std::string> createSession(
      std::span<const std::uint8_t> vps, std::span<const std::uint8_t> sps,
      std::span<const std::uint8_t> pps) override;

  std::vector<Made> sessions() const;
  std::vector<Decoded> decoded() const;
  void failNextCreation();
  // How the following samples are answered (default: a picture each).
  void answerWith(Answer answer);
  // Answers for the next calls, one each in the order they come; then the default again.
  void planAnswers(std::vector<Answer> answers);
  // Holds every decode() until release(): to have submits in flight.
  void holdDecodes(bool hold);
  // How many sessions were destroyed.
  int destroyedSessions() const;

 private:
  class Session;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::vector<Made> sessions_;
  std::vector<Decoded> decoded_;
  bool failNext_ = false;
  bool hold_ = false;
  int destroyed_ = 0;
  Answer answer_ = Answer::Picture;
  std::deque<Answer> planned_;
};

}  // namespace zv::app::platform

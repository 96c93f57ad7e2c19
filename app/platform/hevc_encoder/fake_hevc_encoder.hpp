#pragma once
// A compression backend for tests: sessions that record what they were asked and give small samples of made-up
// NAL units (a keyframe is an IDR slice, other frames a trailing slice), with failures on request.
#include <mutex>
#include <deque>
#include <functional>
#include <vector>

#include "app/platform/hevc_encoder/hevc_compression_session.hpp"

namespace zv::app::platform {

class FakeHevcEncoderBackend : public HevcEncoderBackend {
 public:
  struct Submission {
    int session = 0;  // index into configs
    std::uint64_t ptsUs = 0;
    bool forceKeyframe = false;
    PictureBuffer picture;
  };

  std::expected<std::unique_ptr<HevcCompressionSession>, std::string> createSession(
      const HevcSessionConfig& config) override;
  std::string name() const override { return "fake"; }

  // What was asked, in order (thread-safe).
  std::vector<HevcSessionConfig> configs() const;
  std::vector<Submission> submissions() const;
  std::vector<std::pair<int, std::uint32_t>> bitrates() const;  // (session, kbps) of applyBitrate
  // The next n session creations fail; the next m submissions fail.
  void failCreations(int n);
  void failSubmissions(int m);
  // Sessions made from now on give each picture's output `pictures` pictures later.
  void holdOutput(int pictures);
  // From now on every size pipelines, and pipelined sessions give each picture's output `pictures` later.
  void pipelineHolding(int pictures);
  bool pipelines(int, int) const override;
  // Runs in every submission, as the encode's own time passes (a test's clock moves on).
  void whileEncoding(std::function<void()> work);

  // The bytes the samples carry.
  static constexpr std::uint8_t kVps[] = {0x40, 0x01, 0x0c};
  static constexpr std::uint8_t kSps[] = {0x42, 0x01, 0x01};
  static constexpr std::uint8_t kPps[] = {0x44, 0x01, 0xc1};
  static constexpr std::uint8_t kIdrSlice[] = {0x26, 0x01, 0xaf};
  static constexpr std::uint8_t kTrailSlice[] = {0x02, 0x01, 0xd0};

 private:
  class Session;
  mutable std::mutex mutex_;
  std::vector<HevcSessionConfig> configs_;
  std::vector<Submission> submissions_;
  std::vector<std::pair<int, std::uint32_t>> bitrates_;
  int failCreations_ = 0;
  int failSubmissions_ = 0;
  int holdOutput_ = 0;
  int pipelinedHold_ = 0;  // 0: nothing pipelines
  std::function<void()> whileEncoding_;
};

}  // namespace zv::app::platform

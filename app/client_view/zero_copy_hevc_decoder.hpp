#pragma once
// The client's HEVC decoder: Annex-B access units in, decoded pictures out, for the renderer. It never fails
// towards its caller: whatever goes wrong drops the frame and, at most every 0.35 s, asks for a keyframe, which
// repairs the stream. Parameter sets are cached and compared byte for byte; a session is made again only when
// one of them changes. Sessions are counted by generation, so that a picture or an error of a session that was
// replaced or reset counts for nothing; a retired session is ended on a teardown queue once its last submit is
// done.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/platform/hevc_decoder/hevc_decoder.hpp"
#include "app/platform/hevc_decoder/hevc_decompression_session.hpp"
#include "app/support/serial_queue.hpp"

namespace zv::app::client_view {

class ZeroCopyHEVCDecoder final : public platform::HevcDecoder {
 public:
  static constexpr double kKeyframeRequestInterval = 0.35;

  // uptime: seconds of the monotonic clock (tests hand in their own).
  explicit ZeroCopyHEVCDecoder(std::shared_ptr<platform::HevcDecoderBackend> backend,
                               std::function<double()> uptime = {});
  ~ZeroCopyHEVCDecoder() override;

  // Any thread. Returns once the frame is decoded or dropped.
  void decodeAnnexBFrame(const std::uint8_t* data, std::size_t length, std::uint64_t ptsUs) override;
  void invalidate(bool clearParameterSets) override;
  void setOnFrameDecoded(std::function<void(platform::PictureRef)> hook) override;
  void setOnNeedsKeyframe(std::function<void()> hook) override;
  // While suspended every frame is dropped; nothing here calls it yet.
  void setSuspended(bool suspended);

  // Waits until every session handed to the teardown queue so far has ended (tests).
  void drainTeardownForTesting();

 private:
  using Session = std::unique_ptr<platform::HevcDecompressionSession>;
  struct SessionBox {
    Session session;
    int inFlightSubmits = 1;  // made for the submit that needs it
    bool pendingInvalidation = false;
    bool didScheduleInvalidation = false;
  };
  struct Frame {
    std::vector<std::uint8_t> vps, sps, pps;  // empty when the access unit had none
    std::vector<std::uint8_t> sample;         // the other units, each behind a 4-byte start code
    bool isKeyframe = false;
    std::uint64_t ptsUs = 0;
  };

  // These take the lock held in `lock` and release it.
  void rebuildDecoderSession(std::unique_lock<std::mutex>& lock, const Frame& frame);
  void requestKeyframeAndDrop(std::unique_lock<std::mutex>& lock, double now);

  void submit(const std::shared_ptr<SessionBox>& box, std::uint64_t generation, const Frame& frame);
  void finishSubmit(const std::shared_ptr<SessionBox>& box);
  void requestKeyframeThrottled(std::uint64_t generation);
  void onOutput(std::uint64_t generation, const platform::DecodeOutput& output);
  // Under the lock: true when a request may go out now.
  bool takeKeyframeRequest(double now);
  // Under the lock: marks the current box retired and clears it; the session when it is free to end.
  Session retireCurrent();
  void scheduleInvalidation(Session session);
  void needsKeyframe();

  std::shared_ptr<platform::HevcDecoderBackend> backend_;
  std::function<double()> uptime_;

  std::mutex lock_;
  std::shared_ptr<SessionBox> sessionBox_;
  std::vector<std::uint8_t> cachedVPS_, cachedSPS_, cachedPPS_;
  std::uint64_t sessionGeneration_ = 0;
  bool isSuspended_ = false;
  bool awaitingKeyframe_ = true;
  double lastKeyframeRequestUptime_ = 0;

  std::mutex hooksMutex_;
  std::function<void(platform::PictureRef)> onFrameDecoded_;
  std::function<void()> onNeedsKeyframe_;

  support::SerialQueue teardownQueue_{"zv-hevc-teardown"};
};

}  // namespace zv::app::client_view

#pragma once
// Capture for tests: planted content and stills, streams that record how they were started and stopped, and
// frames and stops the test raises as the stream's thread would.
#include <functional>
#include <mutex>
#include <vector>

#include "app/platform/screen_capture/screen_capture.hpp"

namespace zv::app::platform {

class FakeScreenCapture : public ScreenCapture {
 public:
  struct Started {
    CaptureFilter filter;
    StreamConfiguration config;
  };

  std::expected<ShareableContent, std::string> shareableContent(bool onScreenWindowsOnly) override;
  std::expected<std::unique_ptr<CaptureStream>, std::string> startStream(const CaptureFilter& filter,
                                                                         const StreamConfiguration& config,
                                                                         StreamHandlers handlers) override;
  std::expected<PictureBuffer, std::string> captureStill(const CaptureFilter& filter, int width,
                                                         int height) override;

  // What the next calls answer.
  void setContent(ShareableContent content);
  // The windows come from source (another fake's desktop) instead of the planted content.
  void mirrorWindows(std::function<std::vector<CaptureWindow>()> source);
  void failContent(bool fail);
  void failNextStart();
  void failStills(bool fail);
  // Runs the newest running stream's handlers (on the calling thread); false when no stream runs.
  bool emitFrame(const CapturedFrame& frame);
  bool emitStop(const std::string& error);

  std::vector<Started> starts() const;
  std::vector<std::pair<int, int>> stills() const;  // sizes asked for
  std::vector<CaptureFilter> stillFilters() const;  // what each still was asked of
  int running() const;  // streams started and not destroyed
  int contentQueries() const;
  int startAttempts() const;  // failed ones too

 private:
  class Stream;
  mutable std::mutex mutex_;
  ShareableContent content_;
  std::function<std::vector<CaptureWindow>()> windowSource_;
  bool failContent_ = false;
  bool failNextStart_ = false;
  bool failStills_ = false;
  std::vector<Started> starts_;
  std::vector<std::pair<int, int>> stills_;
  std::vector<CaptureFilter> stillFilters_;
  std::vector<Stream*> streams_;
  int contentQueries_ = 0;
  int startAttempts_ = 0;
};

}  // namespace zv::app::platform

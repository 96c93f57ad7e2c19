#pragma once
// Capture through the desktop portal's screen cast: the display is the monitor the user shared (the portal's
// dialog at the first session, none after it while the grant's restore token is kept); a display stream is a
// cast of it (the cursor as metadata, never in the picture) whose PipeWire video, on the remote the portal hands
// over, arrives with its damage. Window filters and excluded windows are refused: no portal lists or leaves out
// other clients' windows. Starts are serial (each uses the grant's newest token). After a refusal, or a dialog
// nobody answered, starts fail at once with that reason for a while (unless a grant was kept since), so that the
// host's retries do not put the dialog up again and again. After the desktop ended a cast of ours, the next
// starts only with a grant the portal still honours (it answers at once): its dialog is withdrawn soon, so that
// a screen whose user just withdrew it is not asked again and the host learns that the grant is gone.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <mutex>
#include <optional>

#include "app/platform/screen_capture/screen_capture.hpp"
#include "app/platform/screencast/cast_capture.hpp"
#include "app/platform/screencast/pipewire_video_stream.hpp"
#include "app/platform/screencast/portal_grants.hpp"
#include "app/platform/screencast/portal_session.hpp"

namespace zv::app::platform {

class PortalScreenCapture : public ScreenCapture {
 public:
  static constexpr std::chrono::seconds kAskAgainAfter{30};
  // How long a start after an ended cast waits for the portal's answer.
  static constexpr std::chrono::seconds kAfterEndedCastWait{15};
  // grants: where the cast's restore token is kept; cursor: where the casts report the cursor (none: nobody
  // asks).
  explicit PortalScreenCapture(std::shared_ptr<PortalGrants> grants, std::shared_ptr<CastCursor> cursor = {})
      : grants_(std::move(grants)), cursor_(std::move(cursor)) {}

  // The monitor of the last session; a session of its own (which may ask) when none ran yet.
  std::expected<ShareableContent, std::string> shareableContent(bool onScreenWindowsOnly) override;
  std::expected<std::unique_ptr<CaptureStream>, std::string> startStream(const CaptureFilter& filter,
                                                                         const StreamConfiguration& config,
                                                                         StreamHandlers handlers) override;
  std::expected<PictureBuffer, std::string> captureStill(const CaptureFilter& filter, int width,
                                                         int height) override;

  // A display's id: stable while the monitor keeps its place in the layout.
  static std::uint32_t displayId(const CaptureRect& frame);

 private:
  // A cast session with the grant's token; the portal's next token is kept.
  std::expected<std::unique_ptr<PortalSession>, std::string> startSession();

  std::shared_ptr<PortalGrants> grants_;
  std::shared_ptr<CastCursor> cursor_;
  std::shared_ptr<CastStreams> streams_ = std::make_shared<CastStreams>();  // for stills of displays that stream
  std::mutex mutex_;                    // one start at a time; guards shared_
  std::optional<CaptureRect> shared_;   // the monitor the last session shared
  std::string refusal_;                 // why the last start failed at the dialog; empty: it did not
  std::chrono::steady_clock::time_point refusedAt_{};
  // Set by a stream whose cast the desktop ended, cleared by the next session that starts.
  std::shared_ptr<std::atomic<bool>> castEnded_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace zv::app::platform

#pragma once
// Answers the desktop portal's dialogs on the headless GNOME compositor as a person at it would: waits until a
// dialog covers the screen's middle (the picture there shows a dialog's plain background, as a cast of the
// compositor's own shows it) and it has drawn itself, then clicks its controls through the compositor's own
// remote desktop, each click once the cast shows the pointer there, the next once the picture answered and
// settled. The positions are those of Debian 12's theme and fonts, the dialog in the monitor's middle.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/platform/screencast/mutter_input_injection.hpp"
#include "app/platform/screencast/mutter_screen_capture.hpp"
#include "app/platform/testing/frame_log_test_support.hpp"

namespace zv::app::platform::testing {

class PortalDialogs {
 public:
  // Made before the request that shows the dialog; the monitor's size.
  explicit PortalDialogs(int width = 1280, int height = 800);
  ~PortalDialogs();

  // Each waits for the dialog first, and until it is gone; false when none showed or a click went unanswered.
  bool shareMonitor();        // the monitor's row, then "Share"
  bool allowRemoteControl();  // "Allow remote interaction", then "Share"
  bool cancel();
  // Whether a dialog shows now.
  bool shown() const;
  // What went wrong last.
  const std::string& problem() const { return problem_; }

 private:
  std::optional<int> lumaNow(int x, int y) const;  // at x, y of the newest picture
  std::optional<int> probeLuma() const;
  bool settled() const;
  bool waitForDialog();
  // Clicks the button that closes the dialog (after the choice, when one is to be made), until it is gone.
  bool closeWith(std::optional<std::pair<int, int>> choice, int x, int y);
  // x, y: as on a 1280x800 monitor. press: once the pointer shows there; click: and until the picture answered
  // and settled.
  bool press(int x, int y, bool withButton = true);  // withButton false: only the pointer goes there
  bool click(int x, int y);
  // A switch: pressed until its picture turned.
  bool toggle(int x, int y);

  int width_, height_;
  int dx_, dy_;  // from a 1280x800 monitor's positions to this one's
  std::shared_ptr<CastCursor> cursor_ = std::make_shared<CastCursor>();
  MutterScreenCapture capture_{cursor_};
  FrameLog frames_;
  std::unique_ptr<CaptureStream> stream_;
  std::unique_ptr<MutterInputInjection> input_;
  std::string problem_;
};

}  // namespace zv::app::platform::testing

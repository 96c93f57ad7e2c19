#pragma once
// The shield's windows on an X display: override-redirect windows (the window manager neither frames nor lists
// them) on each RandR monitor, with an empty input shape so that every click goes to the window beneath, raised
// and repainted once a second (the clock), on a connection of their own. A change of the monitors is seen at
// the next second.
#include <expected>
#include <memory>
#include <string>

#include <QObject>
#include <QTimer>

#include "app/platform/privacy_shield/shield_windows.hpp"
#include "app/platform/screen_capture/screen_capture.hpp"

struct xcb_connection_t;

namespace zv::app::platform {

class XcbShieldWindows final : public QObject, public ShieldWindows {
 public:
  // display: ":N", or empty for $DISPLAY.
  static std::expected<std::unique_ptr<XcbShieldWindows>, std::string> open(const std::string& display);
  ~XcbShieldWindows() override;

  std::vector<std::uint32_t> rebuild() override;
  void closeAll() override;
  void setOnMonitorsChanged(std::function<void()> fn) override { onMonitorsChanged_ = std::move(fn); }

  // Paints, raises, and looks at the monitors (the once-a-second tick; tests call it).
  void tick();

 private:
  struct Cover {
    std::uint32_t window = 0;
    std::uint32_t pixmap = 0;
    CaptureRect frame;
  };
  explicit XcbShieldWindows(xcb_connection_t* connection);
  Cover openCover(const CaptureRect& frame);
  void paint(const Cover& cover);
  void destroy(const Cover& cover);

  xcb_connection_t* connection_;
  std::uint32_t gc_ = 0;
  std::vector<Cover> covers_;
  std::vector<CaptureRect> monitors_;  // what the covers were made for
  std::function<void()> onMonitorsChanged_;
  QTimer clock_;
};

}  // namespace zv::app::platform

#pragma once
// One capture source on its own X connection: reads the source's pixels into shared memory and converts them.
// Used by one thread at a time.
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/screen_capture/desktop_composer.hpp"
#include "app/platform/screen_capture/screen_capture.hpp"

struct xcb_connection_t;
struct SwsContext;

namespace zv::app::platform {

// Queries of the desktop on a connection.
std::expected<std::vector<CaptureDisplay>, std::string> queryDisplays(xcb_connection_t* c);
std::vector<CaptureWindow> queryWindows(xcb_connection_t* c, bool onScreenOnly);

class XcbGrabber {
 public:
  enum class Grab { Changed, Unchanged, Unavailable };
  static std::expected<std::unique_ptr<XcbGrabber>, std::string> open(const std::string& display,
                                                                      const CaptureFilter& filter);
  ~XcbGrabber();
  XcbGrabber(const XcbGrabber&) = delete;
  XcbGrabber& operator=(const XcbGrabber&) = delete;

  // Reads the source once. Unavailable: a window that is not shown now. An error: the source is gone.
  std::expected<Grab, std::string> grab();
  // The last pixels read, scaled to width x height.
  PictureBuffer convert(int width, int height);

 private:
  XcbGrabber() = default;
  std::expected<void, std::string> ensureSegment(int width, int height);
  std::expected<bool, std::string> nameWindowPixmap(int width, int height);
  void releaseSegment();

  xcb_connection_t* connection_ = nullptr;
  std::uint32_t root_ = 0;
  bool isWindow_ = false;
  std::uint32_t windowId_ = 0;
  std::uint32_t pixmap_ = 0;  // the window's Composite pixmap
  CaptureRect region_;        // of the display, or the window's size at (0, 0)
  std::uint32_t segment_ = 0;
  int shmId_ = -1;
  std::uint8_t* shared_ = nullptr;
  std::size_t sharedSize_ = 0;
  std::vector<std::uint8_t> last_;  // the pixels of the last grab, to tell an unchanged frame
  bool hasLast_ = false;
  SwsContext* scaler_ = nullptr;
  std::unique_ptr<DesktopComposer> composer_;  // a display without some of its windows
};

}  // namespace zv::app::platform

#pragma once
// One capture source on its own X connection. XDamage says which rows changed since the last read: only those are
// read again into the shared memory that holds the source's current pixels, and only the picture rows they reach
// are converted, into a picture of a pool (the rows that did not change are copied from the last picture).
// Nothing is read or converted while nothing changes. Used by one thread at a time.
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/screen_capture/banded_picture.hpp"
#include "app/platform/screen_capture/desktop_composer.hpp"
#include "app/platform/screen_capture/damage_bands.hpp"
#include "app/platform/screen_capture/screen_capture.hpp"

struct xcb_connection_t;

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

  // Reads what changed of the source since the last grab. Unchanged: nothing changed, nothing was read.
  // Unavailable: a window that is not shown now. An error: the source is gone.
  std::expected<Grab, std::string> grab();
  // The source's current pixels scaled to width x height: the last picture again when nothing changed since it
  // was made at that size. None before the first grab or when the conversion failed.
  PictureBuffer convert(int width, int height);

  const CaptureFilter& filter() const { return filter_; }
  // The connection's descriptor: readable when the X server sent something, a damage notice among it.
  int fileDescriptor() const;
  // Whether a damage notice came since the last grab (it takes them); always false without XDamage.
  bool changeNoticed();

 private:
  XcbGrabber() = default;
  std::expected<void, std::string> ensureSegment(int width, int height);
  std::expected<bool, std::string> nameWindowPixmap(int width, int height);
  void releaseSegment();
  std::vector<CaptureRect> takeDamage();
  void markAllChanged();

  xcb_connection_t* connection_ = nullptr;
  std::uint32_t root_ = 0;
  bool isWindow_ = false;
  std::uint32_t windowId_ = 0;
  std::uint32_t pixmap_ = 0;  // the window's Composite pixmap
  CaptureRect region_;        // of the display, or the window's size at (0, 0)
  std::uint32_t segment_ = 0;
  std::uint8_t* shared_ = nullptr;
  std::size_t sharedSize_ = 0;
  CaptureFilter filter_;
  std::uint32_t damage_ = 0;        // the source's XDamage object
  std::uint32_t damageRegion_ = 0;  // XFixes region that takes what the damage held
  std::uint8_t damageNotify_ = 0;   // the event code of its notices
  bool hasPixels_ = false;          // the segment holds the whole source
  bool allChanged_ = true;          // the next grab reads everything
  BandedPicture picture_;  // the rows read since the last picture are converted into the next one
  std::unique_ptr<DesktopComposer> composer_;  // a display without some of its windows
};

}  // namespace zv::app::platform

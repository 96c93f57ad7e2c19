#pragma once
// One output of a wlroots compositor read through its screen copy protocol into shared memory, on a connection
// of its own. With version 2 of the protocol a copy waits until the output changed and names the rectangles that
// did (its damage), so an output where nothing changes costs nothing; with version 1 every copy reads it whole.
// The pixels stay in the buffer from one copy to the next; a copy of them tells which of the rows a copy reports
// changed really did. Used by one thread at a time.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/screen_capture/banded_picture.hpp"
#include "app/platform/screen_capture/screen_capture.hpp"
#include "app/platform/wayland/wayland_connection.hpp"

struct zwlr_screencopy_manager_v1;
struct zwlr_screencopy_frame_v1;

namespace zv::app::platform {

// The outputs of the connection as displays: the registry's names are their ids, the first is the main one.
std::vector<CaptureDisplay> waylandDisplays(const WaylandConnection& connection);

class WlrFrameGrabber {
 public:
  enum class Grab { Changed, Unchanged };
  // display: the compositor's socket; displayId: an output's id from waylandDisplays().
  static std::expected<std::unique_ptr<WlrFrameGrabber>, std::string> open(const std::string& display,
                                                                          std::uint32_t displayId);
  ~WlrFrameGrabber();
  WlrFrameGrabber(const WlrFrameGrabber&) = delete;
  WlrFrameGrabber& operator=(const WlrFrameGrabber&) = delete;

  // Waits up to waitMs for the output to change and reads what changed; Unchanged when it did not change in that
  // time (the copy stays asked for, and the next grab goes on waiting for it). An error: the output or the
  // compositor is gone, or the copy failed.
  std::expected<Grab, std::string> grab(int waitMs);
  // The output's current pixels as a picture of width x height; none before the first grab or when the
  // conversion failed.
  PictureBuffer convert(int width, int height);
  std::uint32_t displayId() const { return displayId_; }

  // Called by the frame's listener.
  struct Pending {
    std::uint32_t format = 0;
    int width = 0, height = 0, stride = 0;
    bool offered = false;  // a shared-memory format was offered
    bool described = false;  // every buffer kind was offered (or version < 3: the first one)
    bool yInverted = false;
    bool ready = false;
    bool failed = false;
    std::vector<CaptureRect> damage;
  };
  Pending& pending() { return pending_; }

 private:
  WlrFrameGrabber() = default;
  void ask();
  std::expected<void, std::string> copy();
  void finishFrame();
  // The rows within damage whose pixels differ from the last copy, as full-width runs; the last copy is brought up
  // to date.
  std::vector<CaptureRect> changedRows(const std::vector<CaptureRect>& damage, int width, int height, int stride);

  std::unique_ptr<WaylandConnection> connection_;
  zwlr_screencopy_manager_v1* manager_ = nullptr;
  wl_output* output_ = nullptr;
  std::uint32_t displayId_ = 0;
  bool withDamage_ = false;
  zwlr_screencopy_frame_v1* frame_ = nullptr;  // the copy asked for, until it is ready
  bool copying_ = false;                       // its buffer was handed over
  Pending pending_;
  std::unique_ptr<ShmBuffer> buffer_;
  bool hasPixels_ = false;  // the buffer holds the whole output, as of the last copy
  std::vector<std::uint8_t> seen_;  // the pixels of the last copy
  int sourceWidth_ = 0, sourceHeight_ = 0, sourceStride_ = 0;
  BandedPicture picture_;
};

}  // namespace zv::app::platform

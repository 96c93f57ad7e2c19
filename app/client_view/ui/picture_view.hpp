#pragma once
// The widget that draws the frame slot's newest picture, letterboxed: the OpenGL renderer where the display has
// OpenGL, else the software view. Either draws a new picture as soon as it arrives, at most once a display
// refresh, and counts the pictures that were replaced before it drew them.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include "app/client_view/frame_slot.hpp"
#include "app/client_view/picture_fit.hpp"
#include "app/platform/hevc_decoder/hevc_decompression_session.hpp"

namespace zv::app::client_view::ui {

struct DrawStats {
  std::uint64_t drawn = 0;     // paints that showed a new picture
  std::uint64_t replaced = 0;  // pictures never drawn because a newer one came first
  std::uint64_t wakes = 0;     // posts to the main thread that woke the view
};

class PictureView {
 public:
  virtual ~PictureView() = default;
  virtual QWidget* widget() = 0;
  virtual void setViewport(const Viewport& viewport) = 0;
  virtual DrawStats stats() const = 0;
};

// The OpenGL renderer when an OpenGL context can be made here, else the software view.
std::unique_ptr<PictureView> makePictureView(FrameSlot& slot, QWidget* parent);
bool openGLAvailable();

// Counts what a drawer saw of the slot's generations.
class DrawCounter {
 public:
  // The generation of the picture being drawn; true when it is new.
  bool drawing(std::uint64_t generation);
  DrawStats stats() const { return stats_; }

 private:
  bool started_ = false;
  std::uint64_t lastGeneration_ = 0;
  DrawStats stats_;
};

// How long a picture that arrives now waits before it is drawn: not at all when the last draw was a refresh ago
// or more (or there was none), else until that refresh has passed.
std::chrono::nanoseconds drawDelay(std::optional<std::chrono::nanoseconds> sinceLastDraw,
                                   std::chrono::nanoseconds refresh);

// Wakes a widget from the frame slot's hook, which runs on the decoder's thread. At most one post to the main
// thread is on its way at a time; there the widget is updated at once, or by a timer when its last draw was less
// than a refresh ago, so that it draws at most once a refresh and never later than it must. The widget takes
// what it draws from drawing(). Never touches the widget after the waker is gone.
class FrameWaker {
 public:
  FrameWaker(FrameSlot& slot, QWidget* target);
  ~FrameWaker();
  FrameWaker(const FrameWaker&) = delete;
  FrameWaker& operator=(const FrameWaker&) = delete;

  // Main thread, in a paint: the slot's newest picture, counted; a picture from now on wakes the widget again.
  FrameSlot::Frame drawing();
  DrawStats stats() const;

 private:
  struct Link {
    std::mutex mutex;
    FrameWaker* waker = nullptr;  // null once the waker is gone
    std::atomic<bool> posted{false};
    std::atomic<std::uint64_t> wakes{0};
  };
  void arrived();
  std::chrono::nanoseconds refresh() const;

  FrameSlot& slot_;
  QWidget* target_;
  std::shared_ptr<Link> link_;
  QTimer due_;
  QElapsedTimer lastDraw_;
  DrawCounter counter_;
};

}  // namespace zv::app::client_view::ui

#pragma once
// The widget that draws the frame slot's newest picture, letterboxed: the OpenGL renderer where the display has
// OpenGL, else the software view. Either draws when a new picture arrived (at most once a display refresh, as
// the widget's updates coalesce) and counts the pictures that were replaced before it drew them.
#include <cstdint>
#include <memory>
#include <mutex>

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "app/client_view/frame_slot.hpp"
#include "app/client_view/picture_fit.hpp"
#include "app/platform/hevc_decoder/hevc_decompression_session.hpp"

namespace zv::app::client_view::ui {

struct DrawStats {
  std::uint64_t drawn = 0;     // paints that showed a new picture
  std::uint64_t replaced = 0;  // pictures never drawn because a newer one came first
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

// Wakes a widget from the frame slot's hook, which runs on the decoder's thread: posts an update() to the widget
// for as long as it is attached, and never touches it after detach().
class FrameWaker {
 public:
  FrameWaker(FrameSlot& slot, QWidget* target);
  ~FrameWaker();
  FrameWaker(const FrameWaker&) = delete;
  FrameWaker& operator=(const FrameWaker&) = delete;

 private:
  struct Link {
    std::mutex mutex;
    QWidget* target = nullptr;
  };
  FrameSlot& slot_;
  std::shared_ptr<Link> link_;
};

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

}  // namespace zv::app::client_view::ui

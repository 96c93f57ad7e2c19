#pragma once
// The picture drawn without OpenGL: libswscale converts and scales the part of the newest picture that the view
// shows straight into an RGB image of its size on screen, in device pixels (with the picture's own matrix and
// range), which QPainter puts on the widget. Main thread.
#include <optional>

#include <QImage>
#include <QRect>
#include <QWidget>

#include "app/client_view/ui/picture_view.hpp"

struct SwsContext;

namespace zv::app::client_view::ui {

class SoftwarePictureView final : public QWidget, public PictureView {
 public:
  SoftwarePictureView(FrameSlot& slot, QWidget* parent = nullptr);
  ~SoftwarePictureView() override;

  QWidget* widget() override { return this; }
  void setViewport(const Viewport& viewport) override;
  DrawStats stats() const override { return waker_.stats(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  FrameSlot& slot_;
  FrameWaker waker_;
  Viewport viewport_;
  SwsContext* sws_ = nullptr;
  QImage image_;
  platform::PictureRef converted_;
  QRect convertedSource_;
  QSize convertedSize_;
};

// The part of a picture that a view shows when the quad puts it there: the picture's rectangle that covers what
// is inside the view (on even pixels, whole chroma samples), the size it takes on screen and where it lands, in
// the view's pixels. None when nothing of it is inside.
struct ShownPart {
  QRect source;
  QSize size;
  QPoint at;
  bool operator==(const ShownPart&) const = default;
};
std::optional<ShownPart> shownPart(const PictureQuad& quad, QSize view, QSize picture);

// The picture, or its source rectangle (even left and top), converted to RGB by libswscale at the given size,
// with the picture's matrix and range: what the software view draws, and the reference the renderer's colours are
// held to.
QImage convertWithSwscale(const platform::DecodedFrame& frame, QSize size, SwsContext** cache);
QImage convertWithSwscale(const platform::DecodedFrame& frame, const QRect& source, QSize size, SwsContext** cache);

}  // namespace zv::app::client_view::ui

#pragma once
// The picture drawn without OpenGL: libswscale converts and scales the newest picture straight into an RGB
// image of the letterboxed size (with the picture's own matrix and range), which QPainter puts on the widget.
// Main thread.
#include <QImage>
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
  DrawStats stats() const override { return counter_.stats(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  FrameSlot& slot_;
  FrameWaker waker_;
  DrawCounter counter_;
  Viewport viewport_;
  SwsContext* sws_ = nullptr;
  QImage image_;
  bridge::PictureRef converted_;
};

// The picture converted to RGB by libswscale at the given size, with the picture's matrix and range: what the
// software view draws, and the reference the renderer's colours are held to.
QImage convertWithSwscale(const platform::DecodedFrame& frame, QSize size, SwsContext** cache);

}  // namespace zv::app::client_view::ui

#pragma once
// The OpenGL renderer: the decoder's pictures go up as their three planes (no conversion on the CPU) and a
// fragment shader turns them into RGB with the picture's own matrix and range; the quad is letterboxed to the
// picture's aspect, zoomed and panned by the session screen's viewport. Main thread.
#include <array>
#include <memory>

#include <QOpenGLBuffer>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>

#include "app/client_view/ui/picture_view.hpp"

namespace zv::app::client_view::ui {

class VideoRenderer final : public QOpenGLWidget, protected QOpenGLFunctions, public PictureView {
 public:
  VideoRenderer(FrameSlot& slot, QWidget* parent = nullptr);
  ~VideoRenderer() override;

  QWidget* widget() override { return this; }
  void setViewport(const Viewport& viewport) override;
  DrawStats stats() const override { return waker_.stats(); }
  // False when the shaders could not be built (the view then stays black).
  bool ready() const { return program_ != nullptr; }

 protected:
  void initializeGL() override;
  void paintGL() override;

 private:
  void upload(const platform::DecodedFrame& frame);
  void releaseGL();

  FrameSlot& slot_;
  FrameWaker waker_;
  Viewport viewport_;
  std::unique_ptr<QOpenGLShaderProgram> program_;
  std::array<GLuint, 3> textures_{};
  std::array<QSize, 3> textureSizes_{};
  GLint filter_ = GL_LINEAR;  // the textures' filter
  platform::PictureRef uploaded_;  // the picture the textures hold
  QMetaObject::Connection contextEnds_;
};

}  // namespace zv::app::client_view::ui

#include "app/client_view/ui/video_renderer.hpp"

#include "app/client_view/colour_conversion.hpp"
#include "app/platform/hevc_decoder/decoded_picture.hpp"

namespace zv::app::client_view::ui {
namespace {

// The quad's corners come from the vertex index; texture row 0 is the top of the picture.
constexpr const char* kVertexShader = R"(
attribute float corner;
uniform vec2 scale;
uniform vec2 pan;
varying vec2 texCoord;
void main() {
  float x = mod(corner, 2.0);
  float y = floor(corner / 2.0);
  texCoord = vec2(x, y);
  gl_Position = vec4(vec2(x * 2.0 - 1.0, 1.0 - y * 2.0) * scale + pan, 0.0, 1.0);
}
)";

constexpr const char* kFragmentShader = R"(
varying vec2 texCoord;
uniform sampler2D planeY;
uniform sampler2D planeU;
uniform sampler2D planeV;
uniform vec2 lumaRange;    // offset, scale
uniform vec2 chromaRange;  // offset, scale
uniform mat3 toRgb;
void main() {
  float y = max(0.0, (texture2D(planeY, texCoord).r - lumaRange.x) * lumaRange.y);
  float cb = (texture2D(planeU, texCoord).r - chromaRange.x) * chromaRange.y;
  float cr = (texture2D(planeV, texCoord).r - chromaRange.x) * chromaRange.y;
  gl_FragColor = vec4(clamp(toRgb * vec3(y, cb, cr), 0.0, 1.0), 1.0);
}
)";

constexpr GLfloat kCorners[4] = {0, 1, 2, 3};

}  // namespace

VideoRenderer::VideoRenderer(FrameSlot& slot, QWidget* parent)
    : QOpenGLWidget(parent), slot_(slot), waker_(slot, this) {
  setObjectName(QStringLiteral("videoRenderer"));
  setUpdateBehavior(QOpenGLWidget::NoPartialUpdate);
}

VideoRenderer::~VideoRenderer() {
  disconnect(contextEnds_);
  makeCurrent();
  releaseGL();
  doneCurrent();
}

void VideoRenderer::releaseGL() {
  if (!program_) return;
  glDeleteTextures(3, textures_.data());
  textures_ = {};
  program_.reset();
  uploaded_.reset();
}

void VideoRenderer::setViewport(const Viewport& viewport) {
  viewport_ = viewport;
  update();
}

void VideoRenderer::initializeGL() {
  initializeOpenGLFunctions();
  contextEnds_ = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
    makeCurrent();
    releaseGL();
    doneCurrent();
  });
  auto program = std::make_unique<QOpenGLShaderProgram>();
  program->bindAttributeLocation("corner", 0);
  if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader) ||
      !program->addShaderFromSourceCode(QOpenGLShader::Fragment, kFragmentShader) || !program->link()) {
    return;  // the view stays black
  }
  program_ = std::move(program);
  glGenTextures(3, textures_.data());
  for (GLuint t : textures_) {
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    filter_ = GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  textureSizes_ = {};
}

void VideoRenderer::upload(const platform::DecodedFrame& frame) {
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (int i = 0; i < 3; ++i) {
    const QSize size = i == 0 ? QSize(frame.width(), frame.height())
                              : QSize((frame.width() + 1) / 2, (frame.height() + 1) / 2);
    glActiveTexture(GL_TEXTURE0 + i);
    glBindTexture(GL_TEXTURE_2D, textures_[i]);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, frame.stride(i));
    if (textureSizes_[i] != size) {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, size.width(), size.height(), 0, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                   frame.plane(i));
      textureSizes_[i] = size;
    } else {
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size.width(), size.height(), GL_LUMINANCE, GL_UNSIGNED_BYTE,
                      frame.plane(i));
    }
  }
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void VideoRenderer::paintGL() {
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  const FrameSlot::Frame latest = waker_.drawing();
  if (!program_ || !latest.picture || !latest.picture->hasFrame()) {
    uploaded_.reset();
    return;
  }
  const platform::DecodedFrame& frame = latest.picture->frame();
  if (frame.width() < 1 || frame.height() < 1) return;
  if (latest.picture != uploaded_) {
    upload(frame);
    uploaded_ = latest.picture;
  }

  const double dpr = devicePixelRatioF();
  const double w = width() * dpr, h = height() * dpr;
  const PictureQuad quad = pictureQuad(w, h, slot_.videoAspect(), viewport_);
  const YuvToRgb conversion = yuvToRgb(frame.colourCoding());

  program_->bind();
  program_->setUniformValue("scale", quad.halfX, quad.halfY);
  program_->setUniformValue("pan", quad.panX, quad.panY);
  program_->setUniformValue("lumaRange", conversion.yOffset, conversion.yScale);
  program_->setUniformValue("chromaRange", conversion.cOffset, conversion.cScale);
  // QMatrix3x3 takes rows; GLSL's mat3 * vec3 uses the same rows.
  program_->setUniformValue("toRgb", QMatrix3x3(conversion.matrix.data()));
  program_->setUniformValue("planeY", 0);
  program_->setUniformValue("planeU", 1);
  program_->setUniformValue("planeV", 2);
  // At its own size each view pixel takes its own luma sample and the chroma sample of its 2x2 block, unfiltered:
  // Mesa's software OpenGL draws that quad in about half the time of a filtered one.
  const GLint filter = atOwnSize(quad, w, h, frame.width(), frame.height()) ? GL_NEAREST : GL_LINEAR;
  for (int i = 0; i < 3; ++i) {
    glActiveTexture(GL_TEXTURE0 + i);
    glBindTexture(GL_TEXTURE_2D, textures_[i]);
    if (filter != filter_) {
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    }
  }
  filter_ = filter;
  program_->enableAttributeArray(0);
  program_->setAttributeArray(0, GL_FLOAT, kCorners, 1);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  program_->disableAttributeArray(0);
  program_->release();
}

}  // namespace zv::app::client_view::ui

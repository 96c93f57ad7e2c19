// The renderer on Mesa's OpenGL under Xvfb, and the software view: decoded colour bars read back from what they
// drew, within 2 levels of libswscale's conversion of the same picture, and the letterbox bars.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include <QApplication>
#include <QEvent>
#include <gtest/gtest.h>

#include "app/platform/hevc_decoder/decoded_picture.hpp"
#include "app/client_view/ui/own_display_test_support.hpp"
#include "app/client_view/ui/software_picture_view.hpp"
#include "app/client_view/ui/video_renderer.hpp"
#include "app/platform/testing/xvfb_test_support.hpp"
#include "app/support/testing.hpp"

extern "C" {
#include <libswscale/swscale.h>
}

namespace zv::app::client_view::ui {
namespace {

using platform::testing::PatternWindow;

// A planar 4:2:0 picture of eight vertical bars, coded as BT.709 video range, with padded rows.
class BarsFrame : public platform::DecodedFrame {
 public:
  BarsFrame(int w, int h) : w_(w), h_(h) {
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    strides_ = {w + 32, cw + 16, cw + 16};
    planes_[0].resize(static_cast<std::size_t>(strides_[0] * h));
    planes_[1].resize(static_cast<std::size_t>(strides_[1] * ch));
    planes_[2].resize(static_cast<std::size_t>(strides_[2] * ch));
    const double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
    for (int x = 0; x < w; ++x) {
      const std::uint32_t rgb = PatternWindow::kBars[x * 8 / w];
      const double r = ((rgb >> 16) & 255) / 255.0, g = ((rgb >> 8) & 255) / 255.0, b = (rgb & 255) / 255.0;
      const double y = kr * r + kg * g + kb * b;
      const auto code = [](double v) { return static_cast<std::uint8_t>(std::lround(v)); };
      for (int row = 0; row < h; ++row) planes_[0][row * strides_[0] + x] = code(16 + 219 * y);
      if (x % 2 == 0) {
        for (int row = 0; row < ch; ++row) {
          planes_[1][row * strides_[1] + x / 2] = code(128 + 224 * (b - y) / (2 * (1 - kb)));
          planes_[2][row * strides_[2] + x / 2] = code(128 + 224 * (r - y) / (2 * (1 - kr)));
        }
      }
    }
  }
  int width() const override { return w_; }
  int height() const override { return h_; }
  const std::uint8_t* plane(int i) const override { return planes_[i].data(); }
  int stride(int i) const override { return strides_[i]; }

 private:
  int w_, h_;
  std::array<int, 3> strides_{};
  std::array<std::vector<std::uint8_t>, 3> planes_;
};

// Luma of fine detail (a value of its own in every pixel), grey chroma: drawn half a pixel off, neighbours blend.
class DetailFrame : public platform::DecodedFrame {
 public:
  DetailFrame(int w, int h) : w_(w), h_(h) {
    planes_[0].resize(static_cast<std::size_t>(w * h));
    std::uint32_t seed = 12345;
    for (auto& y : planes_[0]) {
      seed = seed * 1103515245 + 12345;
      y = static_cast<std::uint8_t>(16 + (seed >> 16) % 220);
    }
    planes_[1].assign(static_cast<std::size_t>((w + 1) / 2 * ((h + 1) / 2)), 128);
    planes_[2] = planes_[1];
  }
  int width() const override { return w_; }
  int height() const override { return h_; }
  const std::uint8_t* plane(int i) const override { return planes_[i].data(); }
  int stride(int i) const override { return i == 0 ? w_ : (w_ + 1) / 2; }

 private:
  int w_, h_;
  std::array<std::vector<std::uint8_t>, 3> planes_;
};

// Peak signal to noise of the w x h block of drawn at (x, y) against expected, over R, G and B.
double psnr(const QImage& drawn, QPoint at, const QImage& expected) {
  double sum = 0;
  for (int y = 0; y < expected.height(); ++y) {
    for (int x = 0; x < expected.width(); ++x) {
      const QRgb a = drawn.pixel(at.x() + x, at.y() + y), b = expected.pixel(x, y);
      for (int d : {qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b)}) sum += d * d;
    }
  }
  const double mse = sum / (3.0 * expected.width() * expected.height());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The views, drawn on an X display of their own.
TEST(PictureViewsOnX, DrawTheBarsAndTheLetterbox) {
  const auto run = testing::runOnOwnDisplay("PictureViews.*", 640, 480, 120'000);
  if (run) {
    EXPECT_EQ(run->exitCode, 0) << run->output;
    return;
  }
}

class PictureViews : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("ZV_TEST_ON_OWN_DISPLAY")) GTEST_SKIP() << "runs on its own display, from PictureViewsOnX";
  }

  void submitBars(int w, int h) {
    slot.submitFrame(std::make_shared<platform::DecodedPicture>(std::make_shared<BarsFrame>(w, h), 0));
  }
  static QImage reference(int w, int h) {
    SwsContext* sws = nullptr;
    const QImage image = convertWithSwscale(BarsFrame(w, h), QSize(w, h), &sws);
    sws_freeContext(sws);
    return image;
  }
  static int worstDifference(const QImage& drawn, const QImage& expected) {
    int worst = 0;
    for (int bar = 0; bar < 8; ++bar) {
      const int x = expected.width() * (2 * bar + 1) / 16;
      for (int y : {2, expected.height() / 2, expected.height() - 3}) {
        const QRgb a = drawn.pixel(x, y), b = expected.pixel(x, y);
        worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                          std::abs(qBlue(a) - qBlue(b))});
      }
    }
    return worst;
  }

  FrameSlot slot;
};

QImage drawnBy(VideoRenderer& renderer, int w, int h) {
  renderer.resize(w, h);
  renderer.show();
  return renderer.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
}

TEST_F(PictureViews, TheRendererDrawsTheBarsAsLibswscaleConvertsThem) {
  ASSERT_TRUE(openGLAvailable()) << "Mesa's OpenGL on " << std::getenv("DISPLAY");
  VideoRenderer renderer(slot);
  submitBars(320, 180);
  const QImage drawn = drawnBy(renderer, 320, 180);
  ASSERT_TRUE(renderer.ready());
  ASSERT_EQ(drawn.size(), QSize(320, 180));
  EXPECT_LE(worstDifference(drawn, reference(320, 180)), 2);
  // And the bars are the colours they were coded from (the chroma's range expanded too).
  for (int bar = 0; bar < 8; ++bar) {
    const QRgb got = drawn.pixel(320 * (2 * bar + 1) / 16, 90);
    const std::uint32_t want = PatternWindow::kBars[bar];
    EXPECT_LE(std::abs(qRed(got) - int((want >> 16) & 255)), 3) << bar;
    EXPECT_LE(std::abs(qGreen(got) - int((want >> 8) & 255)), 3) << bar;
    EXPECT_LE(std::abs(qBlue(got) - int(want & 255)), 3) << bar;
  }
}

TEST_F(PictureViews, ThePictureIsLetterboxedToItsAspect) {
  struct Case {
    int viewW, viewH;
    QRect picture;  // where the 16:9 picture lands
  } cases[] = {{320, 320, QRect(0, 70, 320, 180)}, {480, 180, QRect(80, 0, 320, 180)}};
  for (const auto& c : cases) {
    VideoRenderer renderer(slot);
    submitBars(320, 180);
    const QImage drawn = drawnBy(renderer, c.viewW, c.viewH);
    const QPoint inside = c.picture.topLeft() + QPoint(4, 4);           // the white bar
    const QPoint before = c.picture.topLeft() - QPoint(c.picture.left() ? 4 : -4, c.picture.top() ? 4 : -4);
    EXPECT_GT(qGray(drawn.pixel(inside)), 200) << c.viewW << "x" << c.viewH;
    EXPECT_EQ(drawn.pixel(before) & 0xffffff, 0u) << c.viewW << "x" << c.viewH << ": the bar is black";
  }
}

TEST_F(PictureViews, BlackBeforeTheFirstPictureAndReplacedPicturesAreCounted) {
  VideoRenderer renderer(slot);
  const QImage empty = drawnBy(renderer, 64, 36);
  EXPECT_EQ(empty.pixel(32, 18) & 0xffffff, 0u);
  submitBars(320, 180);
  submitBars(320, 180);
  submitBars(320, 180);
  renderer.grabFramebuffer();
  EXPECT_EQ(renderer.stats().replaced, 2u);
}

// A picture shown at its own size in a view one pixel taller or wider than it: centred, it would sit half a pixel
// off; it lands on whole pixels (one of the two next to the centre) and matches its conversion pixel for pixel.
TEST_F(PictureViews, APictureAtItsOwnSizeIsDrawnOnWholePixels) {
  ASSERT_TRUE(openGLAvailable());
  constexpr int w = 320, h = 180;
  const auto frame = std::make_shared<DetailFrame>(w, h);
  SwsContext* sws = nullptr;
  const QImage expected = convertWithSwscale(*frame, QSize(w, h), &sws);
  sws_freeContext(sws);
  struct Case {
    QSize view;
    QPoint first, second;  // the two places next to the centre
  } cases[] = {{QSize(w, h + 1), QPoint(0, 0), QPoint(0, 1)}, {QSize(w + 1, h), QPoint(0, 0), QPoint(1, 0)}};
  for (const auto& c : cases) {
    slot.submitFrame(std::make_shared<platform::DecodedPicture>(frame, 0));
    VideoRenderer renderer(slot);
    const QImage byRenderer = drawnBy(renderer, c.view.width(), c.view.height());
    SoftwarePictureView software(slot);
    software.resize(c.view);
    const QImage bySoftware = software.grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (const auto& [name, drawn] : {std::pair("renderer", byRenderer), std::pair("software", bySoftware)}) {
      const double best = std::max(psnr(drawn, c.first, expected), psnr(drawn, c.second, expected));
      EXPECT_GE(best, 45.0) << name << " in " << c.view.width() << "x" << c.view.height();
    }
  }
}

// Counts a widget's paints and remembers the slot's newest generation at the last.
class PaintCount : public QObject {
 public:
  PaintCount(QWidget& widget, FrameSlot& slot) : slot_(slot) { widget.installEventFilter(this); }
  std::uint64_t paints = 0;
  std::uint64_t lastGeneration = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++paints;
      lastGeneration = slot_.latest().generation;
    }
    return false;
  }

 private:
  FrameSlot& slot_;
};

// Pictures from another thread far faster than the view draws: at most one post at a time wakes it (never one a
// picture), and the newest is drawn in the end.
TEST_F(PictureViews, ABurstOfPicturesWakesTheViewOnceADraw) {
  SoftwarePictureView view(slot);
  view.resize(320, 180);
  view.show();
  PaintCount count(view, slot);
  const auto frame = std::make_shared<BarsFrame>(320, 180);
  constexpr std::uint64_t kPictures = 400;
  std::atomic<bool> fed{false};
  std::thread feeder([&] {
    for (std::uint64_t i = 0; i < kPictures; ++i) {
      slot.submitFrame(std::make_shared<platform::DecodedPicture>(frame, i));
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    fed = true;
  });
  const bool drewTheLast =
      support::testing::eventually([&] { return fed && count.lastGeneration == slot.latest().generation; });
  feeder.join();
  ASSERT_TRUE(drewTheLast);
  const DrawStats stats = view.stats();
  EXPECT_LE(stats.wakes, count.paints + 1);
  EXPECT_LT(stats.wakes, kPictures / 4) << "pictures came every 0.1 ms, draws at most once a refresh";
}

TEST_F(PictureViews, TheSoftwareViewDrawsTheSameBars) {
  SoftwarePictureView view(slot);
  submitBars(320, 180);
  view.resize(320, 180);
  const QImage drawn = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_LE(worstDifference(drawn, reference(320, 180)), 2);
}

}  // namespace
}  // namespace zv::app::client_view::ui

// Fitting a window to the viewer's shape on its display, and waiting until the capture sees the fitted window
// settled, so that its stream starts at the new size.
#include <algorithm>
#include <cmath>

#include "app/host_tools/window_manager.hpp"

namespace zv::app::host_tools {
namespace {

using std::chrono::milliseconds;

// Room the display keeps free beside and above a fitted window, and the smallest fitted sizes.
constexpr double kSideMargin = 12;
constexpr double kTopBar = 30;
constexpr double kBottomMargin = 14;
constexpr double kMinAvailableWidth = 480;
constexpr double kMinAvailableHeight = 560;
constexpr double kLandscapeAspect = 1.05;
constexpr double kMinLandscapeRatio = 1.1, kMaxLandscapeRatio = 2.45;
constexpr double kMinPortraitRatio = 0.42, kMaxPortraitRatio = 0.92;
constexpr double kMinLandscapeSize = 480;
constexpr double kMinPortraitWidth = 360;
constexpr double kPortraitWidthShare = 0.85;
constexpr double kPortraitTop = 32;
// An application that keeps a window higher or wider than asked beyond these refuses the size.
constexpr double kRefusedHeight = 8;
constexpr double kRefusedWidth = 18;

// The settle wait: samples, their spacing and the tolerances of their judgement.
constexpr milliseconds kFirstSettleWait{65};
constexpr milliseconds kSettleSpacing{45};
constexpr int kSettleSamples = 14;
constexpr double kSizeChanged = 16;
constexpr double kOffExpected = 14;
constexpr double kMismatch = 3;
constexpr double kNotYetResized = 12;
constexpr double kStable = 2;
constexpr double kSampleWidth = 180, kSampleHeight = 130;

bool differs(double a, double b, double slack) { return std::abs(a - b) > slack; }

bool sizeDiffers(const WindowFrame& a, const WindowFrame& b, double slack) {
  return differs(a.width, b.width, slack) || differs(a.height, b.height, slack);
}

// The display at the frame's midpoint, else the first it overlaps, else the main one.
std::optional<WindowFrame> displayBounds(const std::vector<platform::CaptureDisplay>& displays, const WindowFrame& f) {
  if (const auto* d = displayOf(displays, f)) return frameOf(d->frame);
  for (const auto& d : displays) {
    const auto b = frameOf(d.frame);
    if (f.x < b.x + b.width && b.x < f.x + f.width && f.y < b.y + b.height && b.y < f.y + f.height) return b;
  }
  for (const auto& d : displays)
    if (d.primary) return frameOf(d.frame);
  if (displays.empty()) return std::nullopt;
  return frameOf(displays.front().frame);
}

}  // namespace

WindowFrame WindowManager::fitWindow(std::uint32_t windowID, const WindowFrame& currentFrame, double viewportWidthPt,
                                     double viewportHeightPt) {
  auto& windows = *parts_.windows;
  const auto all = displays();
  const WindowFrame screen = (all ? displayBounds(*all, currentFrame) : std::nullopt).value_or(currentFrame);
  const double availableW = std::max(screen.width - kSideMargin, kMinAvailableWidth);
  const double availableH = std::max(screen.height - kTopBar - kBottomMargin, kMinAvailableHeight);
  const double aspect = viewportHeightPt >= 1 ? viewportWidthPt / viewportHeightPt : viewportWidthPt;
  const auto sizeNow = [&]() -> std::optional<WindowFrame> { return windowBounds(windowID); };
  WindowFrame written;
  const auto resize = [&](double w, double h) {
    windows.resize(windowID, w, h);
    written = {0, 0, w, h};
  };

  if (aspect >= kLandscapeAspect) {
    const double r = std::clamp(aspect, kMinLandscapeRatio, kMaxLandscapeRatio);
    double h = availableH;
    double w = std::round(availableH * r);
    if (availableW < w) {
      w = availableW;
      h = std::max(std::round(availableW / r), kMinLandscapeSize);
    }
    windows.move(windowID, screen.x + std::max((screen.width - w) / 2, 6.0),
                 screen.y + kTopBar + std::max((availableH - h) / 2, 4.0));
    resize(w, h);
    // The application kept it lower: the width follows the height it allows.
    if (const auto read = sizeNow(); read && read->height < h - kRefusedHeight) {
      resize(std::min(std::max(std::round(r * read->height), kMinLandscapeSize), availableW), read->height);
    }
  } else {
    const double r = std::clamp(aspect, kMinPortraitRatio, kMaxPortraitRatio);
    const double h = availableH;
    const double w = std::max(std::min(std::round(availableH * r), availableW * kPortraitWidthShare), kMinPortraitWidth);
    const auto current = sizeNow();
    const double left = current ? current->x : screen.x + 48;
    const double maxX = screen.x + screen.width;
    const double x = std::min(std::max(screen.x + 16, maxX - w - 16), std::max(left, screen.x + 16));
    windows.move(windowID, x, screen.y + kPortraitTop);
    resize(w, h);
    if (const auto read = sizeNow()) {
      if (read->width > w + kRefusedWidth) {
        // The application insists on a wider window: it keeps the viewer's shape at that width.
        const double x2 = std::min(std::max(screen.x + 12, maxX - read->width - 12), x);
        const double h2 = std::min(std::max(std::round(read->width / r), read->height), availableH);
        windows.move(windowID, x2, screen.y + kPortraitTop);
        resize(read->width, h2);
      } else if (read->height < h - kRefusedHeight) {
        resize(std::max(std::round(r * read->height), kMinPortraitWidth), read->height);
      }
    }
  }
  if (const auto read = sizeNow()) return {0, 0, read->width, read->height};
  return written;
}

std::expected<WindowManager::Settled, std::string> WindowManager::awaitSettledCaptureWindow(
    std::uint32_t windowID, std::int32_t pid, std::optional<WindowFrame> expectedSize,
    const WindowFrame& frameBeforeFit) {
  const bool sizeChanged = expectedSize && sizeDiffers(frameBeforeFit, *expectedSize, kSizeChanged);
  parts_.sleep(kFirstSettleWait);
  std::optional<WindowFrame> previous;
  for (int n = 0;; ++n) {
    const auto cg = windowBounds(windowID);
    const auto content = parts_.capture->shareableContent(true);
    if (!content) return std::unexpected(content.error());
    const auto& listed = content->windows;
    auto sample = std::find_if(listed.begin(), listed.end(), [&](auto& w) { return w.windowId == windowID; });
    if (sample == listed.end()) {
      sample = std::find_if(listed.begin(), listed.end(), [&](auto& w) {
        return w.pid == pid && w.frame.width >= kSampleWidth && w.frame.height >= kSampleHeight;
      });
    }
    const bool found = sample != listed.end();
    const WindowFrame frame = found ? frameOf(sample->frame) : cg.value_or(frameBeforeFit);
    const bool off = !expectedSize || sizeDiffers(frame, *expectedSize, kOffExpected);
    const bool mismatch = cg && sizeDiffers(frame, *cg, kMismatch);
    const bool notYetResized = sizeChanged && !sizeDiffers(frame, frameBeforeFit, kNotYetResized);
    const bool stable = previous && !differs(frame.x, previous->x, kStable) && !differs(frame.y, previous->y, kStable) &&
                        !sizeDiffers(frame, *previous, kStable);
    if (found) {
      const bool accept = n == 0 ? !off && !mismatch && !sizeChanged
                                 : (!off && !mismatch) || (stable && !mismatch && !notYetResized);
      if (accept || n == kSettleSamples - 1) return Settled{*sample, frame};
    } else if (n == kSettleSamples - 1) {
      // Not on screen: the window as the capture knows it, shown or not.
      if (const auto everything = parts_.capture->shareableContent(false)) {
        for (const auto& w : everything->windows)
          if (w.windowId == windowID) return Settled{w, frameOf(w.frame)};
      }
      return Settled{std::nullopt, cg.value_or(frame)};
    }
    previous = frame;
    parts_.sleep(kSettleSpacing);
  }
}

}  // namespace zv::app::host_tools

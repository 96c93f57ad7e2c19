#include "app/platform/wayland/wlr_frame_grabber.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <wayland-client.h>

#include "wlr-screencopy-unstable-v1-client.h"

namespace zv::app::platform {
namespace {

using Pending = WlrFrameGrabber::Pending;

Pending& pendingOf(void* data) { return static_cast<WlrFrameGrabber*>(data)->pending(); }

void onBuffer(void* data, zwlr_screencopy_frame_v1*, std::uint32_t format, std::uint32_t width, std::uint32_t height,
              std::uint32_t stride) {
  auto& p = pendingOf(data);
  // The rows the converter reads: 32-bit pixels, blue first in memory.
  if (format != WL_SHM_FORMAT_XRGB8888 && format != WL_SHM_FORMAT_ARGB8888) return;
  p.format = format;
  p.width = static_cast<int>(width);
  p.height = static_cast<int>(height);
  p.stride = static_cast<int>(stride);
  p.offered = true;
}
void onFlags(void* data, zwlr_screencopy_frame_v1*, std::uint32_t flags) {
  pendingOf(data).yInverted = (flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
}
void onReady(void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {
  pendingOf(data).ready = true;
}
void onFailed(void* data, zwlr_screencopy_frame_v1*) { pendingOf(data).failed = true; }
void onDamage(void* data, zwlr_screencopy_frame_v1*, std::uint32_t x, std::uint32_t y, std::uint32_t width,
              std::uint32_t height) {
  auto& p = pendingOf(data);
  // Bounded: past a few rectangles the whole output counts as changed anyway.
  if (p.damage.size() < 64) {
    p.damage.push_back({static_cast<int>(std::min<std::uint32_t>(x, 1u << 16)),
                        static_cast<int>(std::min<std::uint32_t>(y, 1u << 16)),
                        static_cast<int>(std::min<std::uint32_t>(width, 1u << 16)),
                        static_cast<int>(std::min<std::uint32_t>(height, 1u << 16))});
  } else {
    p.damage.assign(1, {0, 0, 1 << 16, 1 << 16});
  }
}
void onDmabuf(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {}
void onBufferDone(void* data, zwlr_screencopy_frame_v1*) { pendingOf(data).described = true; }
const zwlr_screencopy_frame_v1_listener kFrame{onBuffer, onFlags, onReady, onFailed, onDamage, onDmabuf, onBufferDone};

}  // namespace

std::vector<CaptureDisplay> waylandDisplays(const WaylandConnection& connection) {
  std::vector<CaptureDisplay> displays;
  for (const auto& o : connection.outputs()) {
    displays.push_back({o.globalName, {o.x, o.y, o.width, o.height},
                        o.name.empty() ? "output " + std::to_string(o.globalName) : o.name, displays.empty()});
  }
  return displays;
}

std::expected<std::unique_ptr<WlrFrameGrabber>, std::string> WlrFrameGrabber::open(const std::string& display,
                                                                                  std::uint32_t displayId) {
  auto connection = WaylandConnection::open(display);
  if (!connection) return std::unexpected(connection.error());
  std::unique_ptr<WlrFrameGrabber> g(new WlrFrameGrabber);
  g->connection_ = std::move(*connection);
  g->manager_ = static_cast<zwlr_screencopy_manager_v1*>(g->connection_->bind(&zwlr_screencopy_manager_v1_interface, 3));
  if (!g->manager_) return std::unexpected("the compositor offers no screen copy");
  g->withDamage_ = g->connection_->boundVersion(zwlr_screencopy_manager_v1_interface.name) >= 2;
  for (const auto& o : g->connection_->outputs())
    if (o.globalName == displayId) g->output_ = o.output;
  if (!g->output_) return std::unexpected("no such display");
  g->displayId_ = displayId;
  return g;
}

WlrFrameGrabber::~WlrFrameGrabber() {
  finishFrame();
  buffer_.reset();
  if (manager_) zwlr_screencopy_manager_v1_destroy(manager_);
  if (connection_) connection_->roundtrip();
}

void WlrFrameGrabber::finishFrame() {
  if (frame_) zwlr_screencopy_frame_v1_destroy(frame_);
  frame_ = nullptr;
  copying_ = false;
  pending_ = {};
}

void WlrFrameGrabber::ask() {
  // The cursor is never drawn into the picture.
  frame_ = zwlr_screencopy_manager_v1_capture_output(manager_, 0, output_);
  zwlr_screencopy_frame_v1_add_listener(frame_, &kFrame, this);
}

std::expected<void, std::string> WlrFrameGrabber::copy() {
  if (!pending_.offered) return std::unexpected("the compositor offers no shared-memory format the capture reads");
  if (!buffer_ || !buffer_->fits(pending_.format, pending_.width, pending_.height, pending_.stride)) {
    auto buffer = ShmBuffer::create(connection_->shm(), pending_.format, pending_.width, pending_.height, pending_.stride);
    if (!buffer) return std::unexpected(buffer.error());
    buffer_ = std::move(*buffer);
    hasPixels_ = false;
  }
  // The first copy into a buffer takes all of the output, whatever it reports as changed.
  if (withDamage_ && hasPixels_) {
    zwlr_screencopy_frame_v1_copy_with_damage(frame_, buffer_->buffer());
  } else {
    zwlr_screencopy_frame_v1_copy(frame_, buffer_->buffer());
  }
  copying_ = true;
  return {};
}

std::expected<WlrFrameGrabber::Grab, std::string> WlrFrameGrabber::grab(int waitMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
  if (!frame_) ask();
  // One look at what arrived even when no time is left.
  for (bool last = false;; ) {
    if (pending_.failed) {
      finishFrame();
      return std::unexpected("the compositor could not copy the display");
    }
    if (!copying_ && (pending_.described || (pending_.offered && zwlr_screencopy_frame_v1_get_version(frame_) < 3))) {
      if (auto copied = copy(); !copied) {
        finishFrame();
        return std::unexpected(copied.error());
      }
    }
    if (pending_.ready) break;
    if (last) return Grab::Unchanged;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    last = left <= 0;
    if (!connection_->dispatchFor(static_cast<int>(std::max<long long>(left, 0))) || connection_->broken())
      return std::unexpected("the connection to the Wayland compositor was lost");
  }
  const int width = pending_.width, height = pending_.height, stride = pending_.stride;
  std::vector<CaptureRect> damage = std::move(pending_.damage);
  if (pending_.yInverted) {
    // Rows come bottom first: turned over in place, and the damage with them.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(stride));
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
      std::uint8_t* a = buffer_->data() + static_cast<std::size_t>(top) * stride;
      std::uint8_t* b = buffer_->data() + static_cast<std::size_t>(bottom) * stride;
      std::memcpy(row.data(), a, row.size());
      std::memcpy(a, b, row.size());
      std::memcpy(b, row.data(), row.size());
    }
    for (auto& r : damage) r.y = height - r.y - r.height;
  }
  const CaptureRect region{0, 0, width, height};
  const bool everything = !hasPixels_ || !withDamage_ || damage.empty();
  if (everything) {
    seen_.assign(buffer_->data(), buffer_->data() + static_cast<std::size_t>(stride) * height);
    picture_.changed({}, true);
  } else {
    // Some compositors report the whole output at every copy: only rows that differ from the last copy count.
    auto changed = changedRows(damage, width, height, stride);
    if (changed.empty()) {
      finishFrame();
      return Grab::Unchanged;
    }
    picture_.changed(damagedBands(changed, region), false);
  }
  hasPixels_ = true;
  sourceWidth_ = width;
  sourceHeight_ = height;
  sourceStride_ = stride;
  finishFrame();
  return Grab::Changed;
}

std::vector<CaptureRect> WlrFrameGrabber::changedRows(const std::vector<CaptureRect>& damage, int width, int height,
                                                      int stride) {
  std::vector<bool> differs(static_cast<std::size_t>(height), false);
  for (const auto& r : damage) {
    const int left = std::clamp(r.x, 0, width), right = std::clamp(r.x + r.width, 0, width);
    const int top = std::clamp(r.y, 0, height), bottom = std::clamp(r.y + r.height, 0, height);
    for (int row = top; row < bottom && left < right; ++row) {
      const std::size_t at = static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(left) * 4;
      const std::size_t bytes = static_cast<std::size_t>(right - left) * 4;
      if (std::memcmp(buffer_->data() + at, seen_.data() + at, bytes) == 0) continue;
      std::memcpy(seen_.data() + at, buffer_->data() + at, bytes);
      differs[static_cast<std::size_t>(row)] = true;
    }
  }
  std::vector<CaptureRect> runs;
  for (int row = 0; row < height; ++row) {
    if (!differs[static_cast<std::size_t>(row)]) continue;
    if (!runs.empty() && runs.back().y + runs.back().height == row) {
      ++runs.back().height;
    } else {
      runs.push_back({0, row, width, 1});
    }
  }
  return runs;
}

PictureBuffer WlrFrameGrabber::convert(int width, int height) {
  if (!hasPixels_ || !buffer_) return nullptr;
  return picture_.convert(buffer_->data(), sourceWidth_, sourceHeight_, sourceStride_, width, height);
}

}  // namespace zv::app::platform

#pragma once
// The desktop as it would look without some of its top-level windows (the privacy shield's covers): the root's
// children are redirected (automatically, so the screen still shows them), and each shown one's pixmap is drawn
// in stacking order into one picture of the root's size, with XRender; the capture then reads that picture as
// it reads the screen. One connection, one thread at a time.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct xcb_connection_t;

namespace zv::app::platform {

class DesktopComposer {
 public:
  // Fails when the server lacks Composite or Render, or its formats.
  static std::expected<std::unique_ptr<DesktopComposer>, std::string> open(xcb_connection_t* connection,
                                                                           const std::vector<std::uint32_t>& leftOut);
  ~DesktopComposer();
  DesktopComposer(const DesktopComposer&) = delete;
  DesktopComposer& operator=(const DesktopComposer&) = delete;

  // Composes the desktop now; the pixmap (root-sized, the root's depth) that holds it until the next call.
  std::expected<std::uint32_t, std::string> compose();

 private:
  DesktopComposer() = default;
  std::expected<void, std::string> ensureTarget(int width, int height);

  xcb_connection_t* connection_ = nullptr;
  std::uint32_t root_ = 0;
  std::uint32_t rootVisual_ = 0;
  std::unordered_set<std::uint32_t> leftOut_;
  // Render's picture format of each visual the windows may use.
  std::unordered_map<std::uint32_t, std::uint32_t> formats_;  // visual -> picture format
  std::uint32_t rootFormat_ = 0;
  std::uint32_t target_ = 0;         // pixmap
  std::uint32_t targetPicture_ = 0;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace zv::app::platform

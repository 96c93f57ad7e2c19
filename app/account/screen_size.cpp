#include "app/account/screen_size.hpp"

#include <algorithm>
#include <limits>

namespace zv::app::account {

ScreenSize mainScreenSize(const std::vector<platform::CaptureDisplay>& displays) {
  if (displays.empty()) return {};
  const auto primary = std::find_if(displays.begin(), displays.end(), [](const auto& d) { return d.primary; });
  const platform::CaptureRect& frame = (primary != displays.end() ? *primary : displays.front()).frame;
  const auto side = [](int pixels) {
    return static_cast<std::uint16_t>(std::clamp<int>(pixels, 0, std::numeric_limits<std::uint16_t>::max()));
  };
  return {side(frame.width), side(frame.height)};
}

}  // namespace zv::app::account

#include "app/platform/screencast/mutter_input_injection.hpp"

#include "app/platform/input_injection/key_codes.hpp"

namespace zv::app::platform {
namespace {

constexpr std::uint32_t kBtnLeft = 0x110, kBtnRight = 0x111, kBtnMiddle = 0x112;
constexpr std::uint32_t kShiftLKeysym = 0xffe1;
constexpr std::uint32_t kVertical = 0, kHorizontal = 1;

}  // namespace

std::expected<std::unique_ptr<MutterInputInjection>, std::string> MutterInputInjection::open(
    std::shared_ptr<CastCursor> cursor) {
  if (!mutterOffersScreenCast()) return std::unexpected("the compositor offers no remote-desktop interface");
  std::unique_ptr<MutterInputInjection> in(new MutterInputInjection);
  in->cursor_ = std::move(cursor);
  return in;
}

bool MutterInputInjection::ensureSession() {
  if (session_) return true;
  auto monitors = mutterMonitors();
  if (!monitors) return false;
  std::vector<std::string> connectors;
  for (const auto& m : *monitors) connectors.push_back(m.connector);
  auto session = MutterSession::start(connectors, true, MutterSession::Cursor::Hidden);
  if (!session) return false;
  session_ = std::move(*session);
  monitors_ = std::move(*monitors);
  lastMonitor_ = 0;
  // The compositor makes its virtual keyboard at the first key, and the window with the focus takes that key as
  // part of the keyboard's arrival: a shift tap now, so that the first key of the viewer arrives as a key.
  session_->keysym(kShiftLKeysym, true);
  session_->keysym(kShiftLKeysym, false);
  return true;
}

void MutterInputInjection::sent(bool delivered) {
  // A session the compositor closed (the user stopped it, the compositor restarted) is made again next time.
  if (!delivered) session_.reset();
}

void MutterInputInjection::moveTo(DesktopPoint p) {
  if (!ensureSession()) return;
  // The monitor under the point; outside them all, the nearest edge of the one used last.
  std::size_t index = lastMonitor_;
  for (std::size_t i = 0; i < monitors_.size(); ++i) {
    const auto& f = monitors_[i].frame;
    if (p.x >= f.x && p.x < f.x + f.width && p.y >= f.y && p.y < f.y + f.height) index = i;
  }
  if (index >= monitors_.size()) return;
  lastMonitor_ = index;
  const auto& f = monitors_[index].frame;
  const double x = std::clamp(p.x - f.x, 0, std::max(f.width - 1, 0));
  const double y = std::clamp(p.y - f.y, 0, std::max(f.height - 1, 0));
  sent(session_->motion(session_->streams()[index], x, y));
}

void MutterInputInjection::scroll(int dx, int dy) {
  if (!ensureSession()) return;
  // The compositor's steps grow downwards and rightwards; ours scroll up and left for positive steps.
  if (dy != 0) sent(session_->axisSteps(kVertical, -dy));
  if (dx != 0 && session_) sent(session_->axisSteps(kHorizontal, -dx));
}

void MutterInputInjection::button(MouseButton b, bool down) {
  if (!ensureSession()) return;
  sent(session_->button(b == MouseButton::Right ? kBtnRight : b == MouseButton::Middle ? kBtnMiddle : kBtnLeft, down));
}

bool MutterInputInjection::key(std::uint16_t keyCode, bool down) {
  const auto evdev = evdevCodeForKeyCode(keyCode);
  if (!evdev || !ensureSession()) return false;
  sent(session_->keycode(*evdev, down));
  return true;
}

void MutterInputInjection::typeText(const std::u32string& text) {
  if (!ensureSession()) return;
  for (const char32_t c : text) {
    const auto keysym = keysymForCharacter(c);
    if (!keysym) continue;
    sent(session_->keysym(*keysym, true) && session_->keysym(*keysym, false));
    if (!session_) return;
  }
}

std::optional<DesktopPoint> MutterInputInjection::pointer() {
  if (!cursor_ || !cursor_->known || monitors_.empty()) return std::nullopt;
  // The casts are of the main display's monitor when nothing else was asked: positions are in its pixels.
  const auto& f = monitors_[lastMonitor_].frame;
  return DesktopPoint{f.x + cursor_->x, f.y + cursor_->y};
}

}  // namespace zv::app::platform

#include "app/platform/testing/portal_dialogs_test_support.hpp"

#include <cstdlib>

#include "app/platform/testing/xvfb_test_support.hpp"

namespace zv::app::platform::testing {
namespace {

// A point of the dialogs' plain background, below their header (on a 1280x800 monitor), and its luma in the
// theme: what is under a dialog never decides whether it shows (a window under it may still be fading in on a
// loaded machine).
constexpr int kProbeX = 400, kProbeY = 310;
constexpr int kDialogLuma = 231;

int lumaAt(const I420Picture& p, int x, int y) { return p.y()[y * p.strideY() + x]; }

}  // namespace

PortalDialogs::PortalDialogs(int width, int height)
    : width_(width), height_(height), dx_((width - 1280) / 2), dy_((height - 800) / 2) {
  if (auto input = MutterInputInjection::open(cursor_)) input_ = std::move(*input);
  if (auto stream = capture_.startStream(DisplayFilter{mutterDisplayId("Meta-0"), {}}, {width_, height_, 30},
                                         frames_.handlers()))
    stream_ = std::move(*stream);
}

std::optional<int> PortalDialogs::lumaNow(int x, int y) const {
  const auto all = frames_.all();
  for (auto f = all.rbegin(); f != all.rend(); ++f)
    if (f->status == FrameStatus::Complete) return lumaAt(*f->picture, x, y);
  return std::nullopt;
}

std::optional<int> PortalDialogs::probeLuma() const { return lumaNow(kProbeX + dx_, kProbeY + dy_); }

PortalDialogs::~PortalDialogs() { stream_.reset(); }

bool PortalDialogs::shown() const {
  const auto luma = probeLuma();
  return luma && std::abs(*luma - kDialogLuma) <= 8;
}

bool PortalDialogs::settled() const {
  // A dialog draws itself over several pictures (first its frame, then its widgets): it is ready once the
  // compositor sent none for a few ticks of the cast.
  constexpr std::size_t kQuietTicks = 8;
  const auto all = frames_.all();
  return all.size() >= kQuietTicks &&
         std::all_of(all.end() - kQuietTicks, all.end(), [](auto& f) { return f.status == FrameStatus::Idle; });
}

bool PortalDialogs::waitForDialog() {
  // Long: what asks may itself be slow to get there on a loaded machine (a session set up over the network).
  if (input_ && stream_ && waitFor([&] { return shown() && settled(); }, 60000)) return true;
  const auto luma = probeLuma();
  problem_ = "no dialog showed (the luma where it would be: " + (luma ? std::to_string(*luma) : "no picture") + ")";
  return false;
}

bool PortalDialogs::press(int x, int y, bool withButton) {
  x += dx_;
  y += dy_;
  // The compositor gives the pointer to the window under it when it shows the pointer there; a loaded one may
  // not show a motion at all: it is sent again.
  bool there = false;
  for (int attempt = 0; attempt < 3 && !there; ++attempt) {
    input_->moveTo({x, y});
    there = waitFor([&] { return input_->pointer() == DesktopPoint{x, y}; }, 10000);
  }
  if (!there) {
    problem_ = "the pointer did not reach " + std::to_string(x) + "," + std::to_string(y) +
               (frames_.stopped() ? " (the compositor's cast ended: " + *frames_.stopped() + ")" : "");
    return false;
  }
  if (!withButton) return true;
  input_->button(MouseButton::Left, true);
  input_->button(MouseButton::Left, false);
  return true;
}

bool PortalDialogs::click(int x, int y) {
  const auto before = frames_.all().size();
  if (!press(x, y)) return false;
  if (waitFor([&] {
        const auto all = frames_.all();
        return std::any_of(all.begin() + before, all.end(), [](auto& f) { return f.status == FrameStatus::Complete; }) &&
               settled();
      }))
    return true;
  problem_ = "nothing answered the click at " + std::to_string(x) + "," + std::to_string(y);
  return false;
}

bool PortalDialogs::closeWith(std::optional<std::pair<int, int>> choice, int x, int y) {
  // A press that reached the dialog while a loaded machine still set it up goes unheeded: the choice made and
  // the button pressed again, as a person would.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (choice && !click(choice->first, choice->second)) return false;
    if (!press(x, y)) return false;
    if (waitFor([&] { return !shown() && settled(); }, 10000))
      return true;
  }
  problem_ = "the dialog stayed";
  return false;
}

// The monitor's row stays chosen when it is clicked again; the switch of remote interaction would turn off, so it
// is turned on once.
bool PortalDialogs::shareMonitor() { return waitForDialog() && closeWith(std::pair{640, 426}, 852, 273); }

bool PortalDialogs::toggle(int x, int y) {
  // Once the pointer is there and its hover is drawn, the switch's own picture says whether the press was heeded;
  // a press a loaded machine let go unheeded is made again (one that was heeded never is: it would turn it back).
  if (!press(x, y, false) || !waitFor([&] { return settled(); })) return false;
  const auto before = lumaNow(x + dx_, y + dy_);
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (!press(x, y)) return false;
    if (waitFor([&] {
          const auto now = lumaNow(x + dx_, y + dy_);
          return before && now && std::abs(*now - *before) > 8 && settled();
        }, 10000))
      return true;
  }
  problem_ = "the switch at " + std::to_string(x) + "," + std::to_string(y) + " did not turn";
  return false;
}

bool PortalDialogs::allowRemoteControl() { return waitForDialog() && toggle(829, 472) && closeWith({}, 852, 273); }

bool PortalDialogs::cancel() { return waitForDialog() && closeWith({}, 430, 273); }

}  // namespace zv::app::platform::testing

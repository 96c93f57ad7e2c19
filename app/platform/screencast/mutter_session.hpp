#pragma once
// GNOME's own remote-desktop and screen-cast interfaces of its compositor (org.gnome.Mutter.RemoteDesktop,
// org.gnome.Mutter.ScreenCast) on the session bus: they ask nobody, so they are for a host whose user turned its
// switches on. A session records monitors into PipeWire streams; a remote-desktop session around it also takes
// input. Over a bus connection of its own (sd-bus); used by one thread at a time.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/screen_capture/screen_capture.hpp"

struct sd_bus;

namespace zv::app::platform {

struct MutterMonitor {
  std::string connector;  // "Meta-0"
  CaptureRect frame;      // in the layout, in pixels
  bool primary = false;
};

// The compositor's monitors as it lays them out now (org.gnome.Mutter.DisplayConfig); an error when it does not
// answer.
std::expected<std::vector<MutterMonitor>, std::string> mutterMonitors();
// A monitor's display id: stable while its connector is.
std::uint32_t mutterDisplayId(const std::string& connector);
// Whether the session bus has the compositor's screen cast (and remote desktop) interfaces.
bool mutterOffersScreenCast();

class MutterSession {
 public:
  enum class Cursor : std::uint32_t { Hidden = 0, Embedded = 1, Metadata = 2 };
  // Records the connectors' monitors; withInput: a remote-desktop session around the cast, which takes input.
  static std::expected<std::unique_ptr<MutterSession>, std::string> start(const std::vector<std::string>& connectors,
                                                                         bool withInput, Cursor cursor);
  // Stops the session.
  ~MutterSession();
  MutterSession(const MutterSession&) = delete;
  MutterSession& operator=(const MutterSession&) = delete;

  struct Stream {
    std::string connector;
    std::string path;
    std::uint32_t node = 0;
  };
  const std::vector<Stream>& streams() const { return streams_; }

  // Input (a session made withInput); false when the compositor refused or is gone. Positions are in the
  // stream's monitor; buttons and keys are evdev codes.
  bool motion(const Stream& stream, double x, double y);
  bool button(std::uint32_t evdevButton, bool down);
  // axis 0: vertical, 1: horizontal; positive steps scroll down or right.
  bool axisSteps(std::uint32_t axis, int steps);
  bool keycode(std::uint32_t evdev, bool down);
  bool keysym(std::uint32_t keysym, bool down);

 private:
  MutterSession() = default;
  std::expected<void, std::string> open(const std::vector<std::string>& connectors, bool withInput, Cursor cursor);

  sd_bus* bus_ = nullptr;
  std::string remoteDesktop_;  // the remote-desktop session's path, when there is one
  std::string screenCast_;     // the screen-cast session's path
  std::vector<Stream> streams_;
};

}  // namespace zv::app::platform

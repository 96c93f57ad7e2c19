#pragma once
// A session of the desktop portal (org.freedesktop.portal.Desktop on the session bus): a screen cast of one
// monitor, with the cursor as metadata where the portal offers it, or a remote-desktop session (keyboard and
// pointer) around such a cast, which also takes input. The portal may ask the user (its dialog, at Start); a
// restore token from an earlier session lets it start without asking, and each start hands out the token for
// the next one. Over a bus connection of its own (sd-bus); used by one thread at a time.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/platform/screen_capture/screen_capture.hpp"

struct sd_bus;

namespace zv::app::platform {

// What the portal on the session bus offers; none when there is no portal.
struct PortalOffer {
  std::uint32_t screenCastVersion = 0;     // 0: no screen cast
  std::uint32_t remoteDesktopVersion = 0;  // 0: no remote desktop
  bool cursorMetadata = false;             // the cast can carry the cursor as metadata
  bool keyboardAndPointer = false;         // the remote desktop offers both devices
  // A remote-desktop session keeps its grant for the next one (its restore token): version 2 and later.
  bool remoteDesktopPersists() const { return remoteDesktopVersion >= 2; }
};
std::optional<PortalOffer> portalOffer();

struct PortalStream {
  std::uint32_t node = 0;  // the PipeWire node, on the session's remote
  CaptureRect frame;       // where the monitor lies in the layout
};

// Why a session did not start; refused: the user or the portal said no (a grant it had is gone); unanswered:
// nobody answered the dialog in time.
struct PortalFailure {
  std::string text;
  bool refused = false;
  bool unanswered = false;
};

class PortalSession {
 public:
  struct Options {
    bool withInput = false;    // a remote-desktop session (keyboard and pointer) around the cast
    std::string restoreToken;  // empty: none; the portal asks
    // How long the user has to answer the portal's dialog; the dialog is withdrawn after it, or as soon as
    // stop is requested.
    std::chrono::seconds consentWait{60};
    std::stop_token stop{};
  };
  static std::expected<std::unique_ptr<PortalSession>, PortalFailure> start(const Options& options);
  // Closes the session.
  ~PortalSession();
  PortalSession(const PortalSession&) = delete;
  PortalSession& operator=(const PortalSession&) = delete;

  const std::vector<PortalStream>& streams() const { return streams_; }
  // The token that lets the next session start without asking; empty when the portal gave none.
  const std::string& restoreToken() const { return restoreToken_; }
  // The PipeWire remote the session's nodes are on, owned by the caller; -1 when the portal refused it.
  int openPipeWireRemote();

  // Input (a session made withInput); false when the portal refused it or the session is gone. Positions are in
  // the stream's monitor; buttons and keys are evdev codes.
  bool motion(const PortalStream& stream, double x, double y);
  bool button(std::uint32_t evdevButton, bool down);
  // axis 0: vertical, 1: horizontal; positive steps scroll down or right.
  bool axisSteps(std::uint32_t axis, int steps);
  bool keycode(std::uint32_t evdev, bool down);
  bool keysym(std::uint32_t keysym, bool down);

 private:
  PortalSession() = default;
  std::expected<void, PortalFailure> open(const Options& options);

  sd_bus* bus_ = nullptr;
  std::string session_;  // the session's object path
  bool withInput_ = false;
  std::vector<PortalStream> streams_;
  std::string restoreToken_;
};

}  // namespace zv::app::platform

#include "app/platform/screencast/mutter_session.hpp"

#include <chrono>
#include <map>

#include "app/platform/screencast/session_bus.hpp"

namespace zv::app::platform {
namespace {

constexpr const char* kRemoteDesktop = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kRemoteDesktopPath = "/org/gnome/Mutter/RemoteDesktop";
constexpr const char* kRemoteDesktopSession = "org.gnome.Mutter.RemoteDesktop.Session";
constexpr const char* kScreenCast = "org.gnome.Mutter.ScreenCast";
constexpr const char* kScreenCastPath = "/org/gnome/Mutter/ScreenCast";
constexpr const char* kScreenCastSession = "org.gnome.Mutter.ScreenCast.Session";
constexpr const char* kScreenCastStream = "org.gnome.Mutter.ScreenCast.Stream";
constexpr const char* kDisplayConfig = "org.gnome.Mutter.DisplayConfig";
// How long the compositor has to announce a cast's PipeWire node.
constexpr auto kNodeWait = std::chrono::seconds(10);

std::expected<std::string, std::string> readPath(sd_bus_message* m) {
  const char* path = nullptr;
  if (sd_bus_message_read(m, "o", &path) < 0 || !path) return std::unexpected("the compositor answered nothing usable");
  return std::string(path);
}

int onStreamAdded(sd_bus_message* m, void* data, sd_bus_error*) {
  auto& streams = *static_cast<std::vector<MutterSession::Stream>*>(data);
  std::uint32_t node = 0;
  if (sd_bus_message_read(m, "u", &node) < 0) return 0;
  const char* path = sd_bus_message_get_path(m);
  for (auto& s : streams)
    if (path && s.path == path) s.node = node;
  return 0;
}

}  // namespace

std::uint32_t mutterDisplayId(const std::string& connector) {
  // FNV-1a: the same connector gives the same id in every process.
  std::uint32_t h = 2166136261u;
  for (const unsigned char c : connector) h = (h ^ c) * 16777619u;
  return h == 0 ? 1 : h;
}

bool mutterOffersScreenCast() {
  auto bus = openSessionBus();
  if (!bus) return false;
  BusHolder holder(*bus);
  return busNameHasOwner(*bus, kScreenCast);
}

std::expected<std::vector<MutterMonitor>, std::string> mutterMonitors() {
  auto bus = openSessionBus();
  if (!bus) return std::unexpected(bus.error());
  BusHolder holder(*bus);
  BusError error;
  BusMessage reply;
  int r = sd_bus_call_method(*bus, kDisplayConfig, "/org/gnome/Mutter/DisplayConfig", kDisplayConfig,
                             "GetCurrentState", &error.e, &reply.m, "");
  if (r < 0) return std::unexpected(error.text("the compositor does not tell its monitors", r));
  sd_bus_message* m = reply.m;
  const auto bad = [] { return std::unexpected<std::string>("the compositor's monitors could not be read"); };
  std::uint32_t serial = 0;
  if (sd_bus_message_read(m, "u", &serial) < 0) return bad();
  // Each monitor's current mode, by connector.
  std::map<std::string, std::pair<int, int>> sizes;
  if (sd_bus_message_enter_container(m, 'a', "((ssss)a(siiddada{sv})a{sv})") < 0) return bad();
  while ((r = sd_bus_message_enter_container(m, 'r', "(ssss)a(siiddada{sv})a{sv}")) > 0) {
    const char *connector = nullptr, *vendor = nullptr, *product = nullptr, *serialText = nullptr;
    if (sd_bus_message_read(m, "(ssss)", &connector, &vendor, &product, &serialText) < 0) return bad();
    const std::string name = connector ? connector : "";
    if (sd_bus_message_enter_container(m, 'a', "(siiddada{sv})") < 0) return bad();
    while ((r = sd_bus_message_enter_container(m, 'r', "siiddada{sv}")) > 0) {
      const char* id = nullptr;
      std::int32_t width = 0, height = 0;
      double refresh = 0, scale = 0;
      if (sd_bus_message_read(m, "siidd", &id, &width, &height, &refresh, &scale) < 0) return bad();
      if (sd_bus_message_skip(m, "ad") < 0) return bad();
      bool current = false;
      if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return bad();
      while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* key = nullptr;
        if (sd_bus_message_read(m, "s", &key) < 0) return bad();
        int flag = 0;
        if (key && std::string(key) == "is-current" && sd_bus_message_read(m, "v", "b", &flag) >= 0) {
          current = flag != 0;
        } else if (sd_bus_message_skip(m, "v") < 0) {
          return bad();
        }
        sd_bus_message_exit_container(m);
      }
      sd_bus_message_exit_container(m);
      sd_bus_message_exit_container(m);
      if (current) sizes[name] = {width, height};
    }
    sd_bus_message_exit_container(m);
    if (sd_bus_message_skip(m, "a{sv}") < 0) return bad();
    sd_bus_message_exit_container(m);
  }
  sd_bus_message_exit_container(m);
  std::vector<MutterMonitor> monitors;
  if (sd_bus_message_enter_container(m, 'a', "(iiduba(ssss)a{sv})") < 0) return bad();
  while ((r = sd_bus_message_enter_container(m, 'r', "iiduba(ssss)a{sv}")) > 0) {
    std::int32_t x = 0, y = 0;
    double scale = 1;
    std::uint32_t transform = 0;
    int primary = 0;
    if (sd_bus_message_read(m, "iidub", &x, &y, &scale, &transform, &primary) < 0) return bad();
    if (sd_bus_message_enter_container(m, 'a', "(ssss)") < 0) return bad();
    const char *connector = nullptr, *vendor = nullptr, *product = nullptr, *serialText = nullptr;
    while (sd_bus_message_read(m, "(ssss)", &connector, &vendor, &product, &serialText) > 0) {
      const auto size = sizes.find(connector ? connector : "");
      if (size == sizes.end()) continue;
      monitors.push_back({size->first, {x, y, size->second.first, size->second.second}, primary != 0});
    }
    sd_bus_message_exit_container(m);
    if (sd_bus_message_skip(m, "a{sv}") < 0) return bad();
    sd_bus_message_exit_container(m);
  }
  if (monitors.empty()) return std::unexpected("the compositor shows no monitor");
  return monitors;
}

std::expected<std::unique_ptr<MutterSession>, std::string> MutterSession::start(
    const std::vector<std::string>& connectors, bool withInput, Cursor cursor) {
  std::unique_ptr<MutterSession> s(new MutterSession);
  if (auto opened = s->open(connectors, withInput, cursor); !opened) return std::unexpected(opened.error());
  return s;
}

std::expected<void, std::string> MutterSession::open(const std::vector<std::string>& connectors, bool withInput,
                                                     Cursor cursor) {
  auto bus = openSessionBus();
  if (!bus) return std::unexpected(bus.error());
  bus_ = *bus;
  BusError error;
  std::string sessionId;
  if (withInput) {
    BusMessage reply;
    int r = sd_bus_call_method(bus_, kRemoteDesktop, kRemoteDesktopPath, kRemoteDesktop, "CreateSession", &error.e,
                               &reply.m, "");
    if (r < 0) return std::unexpected(error.text("the compositor refused a remote-desktop session", r));
    auto path = readPath(reply.m);
    if (!path) return std::unexpected(path.error());
    remoteDesktop_ = *path;
    char* id = nullptr;
    r = sd_bus_get_property_string(bus_, kRemoteDesktop, remoteDesktop_.c_str(), kRemoteDesktopSession, "SessionId",
                                   &error.e, &id);
    if (r < 0) return std::unexpected(error.text("the remote-desktop session has no id", r));
    sessionId = id;
    free(id);
  }
  {
    BusMessage reply;
    const int r = withInput ? sd_bus_call_method(bus_, kScreenCast, kScreenCastPath, kScreenCast, "CreateSession",
                                                 &error.e, &reply.m, "a{sv}", 1, "remote-desktop-session-id", "s",
                                                 sessionId.c_str())
                            : sd_bus_call_method(bus_, kScreenCast, kScreenCastPath, kScreenCast, "CreateSession",
                                                 &error.e, &reply.m, "a{sv}", 0);
    if (r < 0) return std::unexpected(error.text("the compositor refused a screen-cast session", r));
    auto path = readPath(reply.m);
    if (!path) return std::unexpected(path.error());
    screenCast_ = *path;
  }
  for (const auto& connector : connectors) {
    BusMessage reply;
    const int r = sd_bus_call_method(bus_, kScreenCast, screenCast_.c_str(), kScreenCastSession, "RecordMonitor",
                                     &error.e, &reply.m, "sa{sv}", connector.c_str(), 1, "cursor-mode", "u",
                                     static_cast<std::uint32_t>(cursor));
    if (r < 0) return std::unexpected(error.text("the compositor refused to record the monitor", r));
    auto path = readPath(reply.m);
    if (!path) return std::unexpected(path.error());
    streams_.push_back({connector, *path, 0});
  }
  std::vector<sd_bus_slot*> slots;
  for (const auto& stream : streams_) {
    sd_bus_slot* slot = nullptr;
    sd_bus_match_signal(bus_, &slot, nullptr, stream.path.c_str(), kScreenCastStream, "PipeWireStreamAdded",
                        onStreamAdded, &streams_);
    slots.push_back(slot);
  }
  const auto unslot = [&] {
    for (auto* slot : slots) sd_bus_slot_unref(slot);
  };
  {
    BusMessage reply;
    const int r = withInput ? sd_bus_call_method(bus_, kRemoteDesktop, remoteDesktop_.c_str(), kRemoteDesktopSession,
                                                 "Start", &error.e, &reply.m, "")
                            : sd_bus_call_method(bus_, kScreenCast, screenCast_.c_str(), kScreenCastSession, "Start",
                                                 &error.e, &reply.m, "");
    if (r < 0) {
      unslot();
      return std::unexpected(error.text("the compositor did not start the session", r));
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + kNodeWait;
  const auto allKnown = [&] {
    return std::all_of(streams_.begin(), streams_.end(), [](const Stream& s) { return s.node != 0; });
  };
  while (!allKnown() && std::chrono::steady_clock::now() < deadline) {
    const int r = sd_bus_process(bus_, nullptr);
    if (r < 0) break;
    if (r > 0) continue;
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    sd_bus_wait(bus_, static_cast<std::uint64_t>(std::max<std::int64_t>(left.count(), 0)));
  }
  unslot();
  if (!allKnown()) return std::unexpected("the compositor did not start the screen cast");
  return {};
}

MutterSession::~MutterSession() {
  if (!bus_) return;
  BusError error;
  if (!remoteDesktop_.empty()) {
    sd_bus_call_method(bus_, kRemoteDesktop, remoteDesktop_.c_str(), kRemoteDesktopSession, "Stop", &error.e, nullptr, "");
  } else if (!screenCast_.empty()) {
    sd_bus_call_method(bus_, kScreenCast, screenCast_.c_str(), kScreenCastSession, "Stop", &error.e, nullptr, "");
  }
  sd_bus_flush_close_unref(bus_);
}

bool MutterSession::motion(const Stream& stream, double x, double y) {
  if (remoteDesktop_.empty()) return false;
  return sd_bus_call_method(bus_, kRemoteDesktop, remoteDesktop_.c_str(), kRemoteDesktopSession,
                            "NotifyPointerMotionAbsolute", nullptr, nullptr, "sdd", stream.path.c_str(), x, y) >= 0;
}

bool MutterSession::button(std::uint32_t evdevButton, bool down) {
  if (remoteDesktop_.empty()) return false;
  return sd_bus_call_method(bus_, kRemoteDesktop, remoteDesktop_.c_str(), kRemoteDesktopSession, "NotifyPointerButton",
                            nullptr, nullptr, "ib", static_cast<std::int32_t>(evdevButton), down) >= 0;
}

bool MutterSession::axisSteps(std::uint32_t axis, int steps) {
  if (remoteDesktop_.empty()) return false;
  return sd_bus_call_method(bus_, kRemoteDesktop, remoteDesktop_.c_str(), kRemoteDesktopSession,
                            "NotifyPointerAxisDiscrete", nullptr, nullptr, "ui", axis, steps) >= 0;
}

bool MutterSession::keycode(std::uint32_t evdev, bool down) {
  if (remoteDesktop_.empty()) return false;
  return sd_bus_call_method(bus_, kRemoteDesktop, remoteDesktop_.c_str(), kRemoteDesktopSession, "NotifyKeyboardKeycode",
                            nullptr, nullptr, "ub", evdev, down) >= 0;
}

bool MutterSession::keysym(std::uint32_t keysym, bool down) {
  if (remoteDesktop_.empty()) return false;
  return sd_bus_call_method(bus_, kRemoteDesktop, remoteDesktop_.c_str(), kRemoteDesktopSession, "NotifyKeyboardKeysym",
                            nullptr, nullptr, "ub", keysym, down) >= 0;
}

}  // namespace zv::app::platform

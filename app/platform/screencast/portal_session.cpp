#include "app/platform/screencast/portal_session.hpp"

#include <fcntl.h>

#include <variant>

#include "app/platform/screencast/session_bus.hpp"

namespace zv::app::platform {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr const char* kRemoteDesktop = "org.freedesktop.portal.RemoteDesktop";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
constexpr const char* kSession = "org.freedesktop.portal.Session";
constexpr std::uint32_t kMonitorSource = 1;
constexpr std::uint32_t kCursorHidden = 1, kCursorMetadata = 4;
constexpr std::uint32_t kKeyboard = 1, kPointer = 2;
constexpr std::uint32_t kPersistUntilRevoked = 2;
// Requests that show no dialog are answered at once; this bounds a portal that hangs.
constexpr auto kAnswerWait = std::chrono::seconds(15);
// Bounds of what the portal's answer may make us keep.
constexpr std::size_t kMaxStreams = 16;
constexpr std::size_t kMaxToken = 512;

using Option = std::pair<const char*, std::variant<std::uint32_t, bool, std::string>>;

// What a request's Response carried.
struct Answer {
  bool done = false;
  std::uint32_t code = 0;  // 0: granted, 1: the user cancelled, 2: refused otherwise
  std::string session;
  std::string restoreToken;
  std::vector<PortalStream> streams;
};

bool readStreams(sd_bus_message* m, std::vector<PortalStream>& out) {
  if (sd_bus_message_enter_container(m, 'v', "a(ua{sv})") < 0) return false;
  if (sd_bus_message_enter_container(m, 'a', "(ua{sv})") < 0) return false;
  while (sd_bus_message_enter_container(m, 'r', "ua{sv}") > 0) {
    PortalStream stream;
    if (sd_bus_message_read(m, "u", &stream.node) < 0) return false;
    if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return false;
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
      const char* key = nullptr;
      if (sd_bus_message_read(m, "s", &key) < 0) return false;
      const std::string k = key ? key : "";
      std::int32_t a = 0, b = 0;
      if ((k == "position" || k == "size") && sd_bus_message_read(m, "v", "(ii)", &a, &b) >= 0) {
        if (k == "position") {
          stream.frame.x = a;
          stream.frame.y = b;
        } else {
          stream.frame.width = a;
          stream.frame.height = b;
        }
      } else if (sd_bus_message_skip(m, "v") < 0) {
        return false;
      }
      sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
    sd_bus_message_exit_container(m);
    if (out.size() < kMaxStreams) out.push_back(stream);
  }
  sd_bus_message_exit_container(m);
  sd_bus_message_exit_container(m);
  return true;
}

int onResponse(sd_bus_message* m, void* data, sd_bus_error*) {
  auto& answer = *static_cast<Answer*>(data);
  if (sd_bus_message_read(m, "u", &answer.code) < 0) answer.code = 2;
  answer.done = true;
  if (answer.code != 0 || sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return 0;
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* key = nullptr;
    if (sd_bus_message_read(m, "s", &key) < 0) break;
    const std::string k = key ? key : "";
    const char* text = nullptr;
    const char* type = nullptr;
    // The session's handle is an object path in some versions of the portal, a string in others.
    if ((k == "session_handle" || k == "restore_token") && sd_bus_message_peek_type(m, nullptr, &type) >= 0 && type &&
        (std::string(type) == "s" || std::string(type) == "o") && sd_bus_message_read(m, "v", type, &text) >= 0) {
      std::string value = text ? text : "";
      if (value.size() > kMaxToken) value.clear();
      (k == "session_handle" ? answer.session : answer.restoreToken) = std::move(value);
    } else if (k == "streams") {
      if (!readStreams(m, answer.streams)) break;
    } else if (sd_bus_message_skip(m, "v") < 0) {
      break;
    }
    sd_bus_message_exit_container(m);
  }
  return 0;
}

std::uint32_t property(sd_bus* bus, const char* iface, const char* name) {
  BusError error;
  std::uint32_t value = 0;
  if (sd_bus_get_property_trivial(bus, kPortal, kPortalPath, iface, name, &error.e, 'u', &value) < 0) return 0;
  return value;
}

// The portal's requests: a method whose answer comes later as the Response of a request object, whose path
// follows from our name on the bus and a token of ours (we listen there before calling).
class Requests {
 public:
  explicit Requests(sd_bus* bus) : bus_(bus) {
    const char* unique = nullptr;
    if (sd_bus_get_unique_name(bus_, &unique) >= 0 && unique) {
      sender_ = unique[0] == ':' ? unique + 1 : unique;
      for (auto& c : sender_)
        if (c == '.') c = '_';
    }
  }

  // Calls iface.method(session? , parent-window?, options + handle_token) and waits for its answer.
  std::expected<Answer, PortalFailure> call(const char* iface, const char* method, const std::string& session,
                                          bool withParentWindow, std::vector<Option> options,
                                          std::chrono::seconds wait, const std::stop_token& stop = {}) {
    const std::string token = "zv" + std::to_string(++count_);
    const std::string path = std::string(kPortalPath) + "/request/" + sender_ + "/" + token;
    Answer answer;
    sd_bus_slot* slot = nullptr;
    if (sd_bus_match_signal(bus_, &slot, nullptr, path.c_str(), kRequest, "Response", onResponse, &answer) < 0)
      return std::unexpected(PortalFailure{"cannot listen to the desktop portal"});
    const auto unslot = [&] { sd_bus_slot_unref(slot); };
    BusMessage call;
    int r = sd_bus_message_new_method_call(bus_, &call.m, kPortal, kPortalPath, iface, method);
    if (r >= 0 && !session.empty()) r = sd_bus_message_append(call.m, "o", session.c_str());
    if (r >= 0 && withParentWindow) r = sd_bus_message_append(call.m, "s", "");
    if (r >= 0) r = sd_bus_message_open_container(call.m, 'a', "{sv}");
    options.emplace_back("handle_token", token);
    for (const auto& [key, value] : options) {
      if (r < 0) break;
      if (const auto* u = std::get_if<std::uint32_t>(&value)) r = sd_bus_message_append(call.m, "{sv}", key, "u", *u);
      if (const auto* b = std::get_if<bool>(&value)) r = sd_bus_message_append(call.m, "{sv}", key, "b", int(*b));
      if (const auto* s = std::get_if<std::string>(&value))
        r = sd_bus_message_append(call.m, "{sv}", key, "s", s->c_str());
    }
    if (r >= 0) r = sd_bus_message_close_container(call.m);
    if (r < 0) {
      unslot();
      return std::unexpected(PortalFailure{"cannot ask the desktop portal"});
    }
    BusError error;
    BusMessage reply;
    r = sd_bus_call(bus_, call.m, 0, &error.e, &reply.m);
    if (r < 0) {
      unslot();
      return std::unexpected(PortalFailure{error.text("the desktop portal refused the request", r)});
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!answer.done && std::chrono::steady_clock::now() < deadline && !stop.stop_requested()) {
      r = sd_bus_process(bus_, nullptr);
      if (r < 0) break;
      if (r > 0) continue;
      // In slices, so that a stop is seen soon.
      const auto left = std::min<std::chrono::microseconds>(
          std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now()),
          std::chrono::milliseconds(200));
      sd_bus_wait(bus_, static_cast<std::uint64_t>(std::max<std::int64_t>(left.count(), 0)));
    }
    unslot();
    if (!answer.done) {
      // Nobody answered its dialog: withdrawn, so that it does not wait on the screen for a client that left.
      sd_bus_call_method(bus_, kPortal, path.c_str(), kRequest, "Close", nullptr, nullptr, "");
      return std::unexpected(PortalFailure{"nobody answered the desktop's request to share the screen", false, true});
    }
    if (answer.code == 1) return std::unexpected(PortalFailure{"the desktop's request to share the screen was declined", true});
    if (answer.code != 0) return std::unexpected(PortalFailure{"the desktop refused to share the screen", true});
    return answer;
  }

 private:
  sd_bus* bus_;
  std::string sender_;
  unsigned count_ = 0;
};

}  // namespace

std::optional<PortalOffer> portalOffer() {
  auto bus = openSessionBus();
  if (!bus) return std::nullopt;
  BusHolder holder(*bus);
  if (!busNameHasOwner(*bus, kPortal)) return std::nullopt;
  PortalOffer offer;
  offer.screenCastVersion = property(*bus, kScreenCast, "version");
  offer.remoteDesktopVersion = property(*bus, kRemoteDesktop, "version");
  offer.cursorMetadata = (property(*bus, kScreenCast, "AvailableCursorModes") & kCursorMetadata) != 0;
  const auto devices = property(*bus, kRemoteDesktop, "AvailableDeviceTypes");
  offer.keyboardAndPointer = (devices & (kKeyboard | kPointer)) == (kKeyboard | kPointer);
  return offer;
}

std::expected<std::unique_ptr<PortalSession>, PortalFailure> PortalSession::start(const Options& options) {
  std::unique_ptr<PortalSession> s(new PortalSession);
  if (auto opened = s->open(options); !opened) return std::unexpected(opened.error());
  return s;
}

std::expected<void, PortalFailure> PortalSession::open(const Options& options) {
  const auto offer = portalOffer();
  if (!offer || offer->screenCastVersion == 0) return std::unexpected(PortalFailure{"the desktop has no screen-sharing portal"});
  if (options.withInput && (offer->remoteDesktopVersion == 0 || !offer->keyboardAndPointer))
    return std::unexpected(PortalFailure{"the desktop's portal offers no remote control of keyboard and pointer"});
  auto bus = openSessionBus();
  if (!bus) return std::unexpected(PortalFailure{bus.error()});
  bus_ = *bus;
  withInput_ = options.withInput;
  Requests requests(bus_);
  const char* owner = withInput_ ? kRemoteDesktop : kScreenCast;
  auto created = requests.call(owner, "CreateSession", {}, false, {{"session_handle_token", std::string("zvs")}},
                               kAnswerWait);
  if (!created) return std::unexpected(created.error());
  if (created->session.empty()) return std::unexpected(PortalFailure{"the desktop portal made no session"});
  session_ = created->session;
  // The grant is kept where the portal can keep it: a cast's own, or (version 2) the remote desktop's, which
  // covers its cast.
  const bool persist = !withInput_ || offer->remoteDesktopPersists();
  std::vector<Option> restore;
  if (persist) {
    restore.emplace_back("persist_mode", kPersistUntilRevoked);
    if (!options.restoreToken.empty()) restore.emplace_back("restore_token", options.restoreToken);
  }
  if (withInput_) {
    auto devices = restore;
    devices.emplace_back("types", kKeyboard | kPointer);
    if (auto r = requests.call(kRemoteDesktop, "SelectDevices", session_, false, devices, kAnswerWait); !r)
      return std::unexpected(r.error());
  }
  std::vector<Option> sources{{"types", kMonitorSource},
                              {"multiple", false},
                              {"cursor_mode", offer->cursorMetadata ? kCursorMetadata : kCursorHidden}};
  if (!withInput_) sources.insert(sources.end(), restore.begin(), restore.end());
  if (auto r = requests.call(kScreenCast, "SelectSources", session_, false, sources, kAnswerWait); !r)
    return std::unexpected(r.error());
  auto started = requests.call(owner, "Start", session_, true, {}, options.consentWait, options.stop);
  if (!started) return std::unexpected(started.error());
  if (started->streams.empty()) return std::unexpected(PortalFailure{"the desktop shared no monitor"});
  streams_ = std::move(started->streams);
  restoreToken_ = std::move(started->restoreToken);
  return {};
}

PortalSession::~PortalSession() {
  if (!bus_) return;
  if (!session_.empty()) sd_bus_call_method(bus_, kPortal, session_.c_str(), kSession, "Close", nullptr, nullptr, "");
  sd_bus_flush_close_unref(bus_);
}

int PortalSession::openPipeWireRemote() {
  BusError error;
  BusMessage reply;
  if (sd_bus_call_method(bus_, kPortal, kPortalPath, kScreenCast, "OpenPipeWireRemote", &error.e, &reply.m, "oa{sv}",
                         session_.c_str(), 0) < 0)
    return -1;
  int fd = -1;
  if (sd_bus_message_read(reply.m, "h", &fd) < 0 || fd < 0) return -1;
  // The message owns its fd.
  return fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

bool PortalSession::motion(const PortalStream& stream, double x, double y) {
  return withInput_ && sd_bus_call_method(bus_, kPortal, kPortalPath, kRemoteDesktop, "NotifyPointerMotionAbsolute",
                                          nullptr, nullptr, "oa{sv}udd", session_.c_str(), 0, stream.node, x, y) >= 0;
}

bool PortalSession::button(std::uint32_t evdevButton, bool down) {
  return withInput_ && sd_bus_call_method(bus_, kPortal, kPortalPath, kRemoteDesktop, "NotifyPointerButton", nullptr,
                                          nullptr, "oa{sv}iu", session_.c_str(), 0,
                                          static_cast<std::int32_t>(evdevButton), std::uint32_t(down)) >= 0;
}

bool PortalSession::axisSteps(std::uint32_t axis, int steps) {
  return withInput_ && sd_bus_call_method(bus_, kPortal, kPortalPath, kRemoteDesktop, "NotifyPointerAxisDiscrete",
                                          nullptr, nullptr, "oa{sv}ui", session_.c_str(), 0, axis,
                                          static_cast<std::int32_t>(steps)) >= 0;
}

bool PortalSession::keycode(std::uint32_t evdev, bool down) {
  return withInput_ && sd_bus_call_method(bus_, kPortal, kPortalPath, kRemoteDesktop, "NotifyKeyboardKeycode", nullptr,
                                          nullptr, "oa{sv}iu", session_.c_str(), 0, static_cast<std::int32_t>(evdev),
                                          std::uint32_t(down)) >= 0;
}

bool PortalSession::keysym(std::uint32_t keysym, bool down) {
  return withInput_ && sd_bus_call_method(bus_, kPortal, kPortalPath, kRemoteDesktop, "NotifyKeyboardKeysym", nullptr,
                                          nullptr, "oa{sv}iu", session_.c_str(), 0, static_cast<std::int32_t>(keysym),
                                          std::uint32_t(down)) >= 0;
}

}  // namespace zv::app::platform

#include "app/platform/testing/headless_gnome_test_support.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "app/platform/screencast/mutter_session.hpp"
#include "app/platform/screencast/session_bus.hpp"

namespace zv::app::platform::testing {
namespace {

bool waitUntil(const std::function<bool()>& ready, const ChildProcess& process) {
  // Generous: a loaded machine may take many seconds to start a compositor.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(45);
  while (std::chrono::steady_clock::now() < deadline && process.running()) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool hasOwner(const char* name) {
  auto bus = openSessionBus();
  if (!bus) return false;
  BusHolder holder(*bus);
  return busNameHasOwner(*bus, name);
}

// The ids of the video streams the compositor offers, from `pw-cli ls Node` (which finds the compositor's PipeWire
// through this process's environment): an "id N, type ..." line starts each
// object, its properties follow.
std::vector<std::string> castNodes() {
  std::vector<std::string> nodes;
  std::istringstream listing(outputOf("pw-cli ls Node"));
  std::string line, id;
  while (std::getline(listing, line)) {
    if (const auto at = line.find("id "); at != std::string::npos && line.find(", type ") != std::string::npos)
      id = line.substr(at + 3, line.find(',') - at - 3);
    else if (line.find("media.class = \"Stream/Output/Video\"") != std::string::npos && !id.empty() &&
             id.find_first_not_of("0123456789") == std::string::npos)
      nodes.push_back(id);
  }
  return nodes;
}

bool deleteKeptCastGrants() {
  constexpr const char* kStore = "org.freedesktop.impl.portal.PermissionStore";
  constexpr const char* kStorePath = "/org/freedesktop/impl/portal/PermissionStore";
  auto bus = openSessionBus();
  if (!bus) return false;
  BusHolder holder(*bus);
  BusMessage reply;
  if (sd_bus_call_method(*bus, kStore, kStorePath, kStore, "List", nullptr, &reply.m, "s", "screencast") < 0)
    return false;
  char** ids = nullptr;
  if (sd_bus_message_read_strv(reply.m, &ids) < 0) return false;
  bool deleted = true;
  for (char** id = ids; id && *id; ++id) {
    deleted = sd_bus_call_method(*bus, kStore, kStorePath, kStore, "Delete", nullptr, nullptr, "ss", "screencast", *id) >=
                  0 &&
              deleted;
    free(*id);
  }
  free(ids);
  return deleted;
}

}  // namespace

bool HeadlessGnome::withdrawScreenCasts() {
  if (!deleteKeptCastGrants()) return false;
  // The portal also honours the grants of the sessions it runs; a new one knows only what the store keeps.
  portal_.reset();
  if (!waitUntil([] { return !hasOwner("org.freedesktop.portal.Desktop"); }, *portalBackend_) || !startPortal())
    return false;
  const auto nodes = castNodes();
  for (const auto& node : nodes)
    if (std::system(("pw-cli destroy " + node + " >/dev/null").c_str()) != 0) return false;
  return !nodes.empty();
}

HeadlessGnome::HeadlessGnome(int width, int height, bool withPortal) {
  char folder[] = "/tmp/zv-gnome-XXXXXX";
  if (!mkdtemp(folder)) {
    problem_ = "no scratch folder";
    return;
  }
  folder_ = folder;
  const std::string runtime = folder_ + "/run";
  std::filesystem::create_directories(runtime);
  chmod(runtime.c_str(), 0700);
  bus_ = std::make_unique<PrivateBus>("session");
  if (bus_->address().empty()) {
    problem_ = "the private session bus did not start";
    return;
  }
  // What this process's backends connect to.
  setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
  setenv("PIPEWIRE_RUNTIME_DIR", runtime.c_str(), 1);
  env_ = {"XDG_RUNTIME_DIR=" + runtime, "HOME=" + folder_,
                                     "DBUS_SESSION_BUS_ADDRESS=" + bus_->address(), "XDG_SESSION_TYPE=wayland",
                                     "GSETTINGS_BACKEND=memory", "NO_AT_BRIDGE=1", "DISPLAY=", "WAYLAND_DISPLAY=",
                                     "PIPEWIRE_RUNTIME_DIR=" + runtime};
  const auto& env = env_;
  pipewire_ = std::make_unique<PipeWireSession>(env, runtime, folder_);
  if (!pipewire_->started()) {
    problem_ = "PipeWire did not start (is the pipewire package installed?)";
    return;
  }
  mutter_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/bin/mutter", "--headless", "--virtual-monitor",
                               std::to_string(width) + "x" + std::to_string(height), "--wayland", "--no-x11"},
      env, -1, std::string(), folder_ + "/mutter.log");
  if (!waitUntil([&] { return mutterOffersScreenCast() && std::filesystem::exists(runtime + "/wayland-0"); },
                 *mutter_)) {
    problem_ = "mutter did not start (is the mutter package installed?); its log: " + folder_ + "/mutter.log";
    return;
  }
  socket_ = runtime + "/wayland-0";
  if (!withPortal) return;
  std::erase_if(env_, [](const std::string& e) { return e.starts_with("WAYLAND_DISPLAY="); });
  env_.insert(env_.end(), {"WAYLAND_DISPLAY=wayland-0", "XDG_CURRENT_DESKTOP=GNOME", "GDK_BACKEND=wayland", "GTK_A11Y=none"});
  permissionStore_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/libexec/xdg-permission-store", "--replace"}, env_, -1, std::string(),
      folder_ + "/permission-store.log");
  portalBackend_ = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/libexec/xdg-desktop-portal-gnome"},
                                                  env_, -1, std::string(), folder_ + "/portal-gnome.log");
  if (!waitUntil([] { return hasOwner("org.freedesktop.impl.portal.desktop.gnome"); }, *portalBackend_)) {
    problem_ = "the portal's GNOME backend did not start (is xdg-desktop-portal-gnome installed?)";
    socket_.clear();
    return;
  }
  if (!startPortal()) {
    problem_ = "the desktop portal did not start (is xdg-desktop-portal installed?)";
    socket_.clear();
  }
}

bool HeadlessGnome::startPortal() {
  portal_ = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/libexec/xdg-desktop-portal", "-v"}, env_, -1,
                                           std::string(), folder_ + "/portal.log");
  return waitUntil([] { return hasOwner("org.freedesktop.portal.Desktop"); }, *portal_);
}

HeadlessGnome::~HeadlessGnome() {
  portal_.reset();
  portalBackend_.reset();
  permissionStore_.reset();
  mutter_.reset();
  pipewire_.reset();
  bus_.reset();
  unsetenv("PIPEWIRE_RUNTIME_DIR");
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  if (!folder_.empty() && !socket_.empty()) std::filesystem::remove_all(folder_);
}

}  // namespace zv::app::platform::testing

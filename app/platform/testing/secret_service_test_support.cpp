#include "app/platform/testing/secret_service_test_support.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include "app/platform/testing/xvfb_test_support.hpp"

namespace zv::app::platform::testing {
namespace {

bool secretServiceOnBus() {
  const auto* bus = QDBusConnection::sessionBus().interface();
  return bus && bus->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
}

}  // namespace

SecretServiceSession& SecretServiceSession::shared() {
  static SecretServiceSession session;
  return session;
}

SecretServiceSession::SecretServiceSession() {
  char pattern[] = "/tmp/zv-keyring-XXXXXX";
  if (!mkdtemp(pattern)) return;
  directory_ = pattern;
  for (const char* sub : {"home", "data", "config", "runtime"}) std::filesystem::create_directories(directory_ + "/" + sub);
  // Only what this fixture runs is on the bus: no service directories, so nothing is started on demand.
  const std::string config = directory_ + "/bus.conf";
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:dir="
                        << directory_
                        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                           "<allow own=\"*\"/></policy></busconfig>\n";
  int address[2];
  if (pipe2(address, O_CLOEXEC) != 0) return;
  bus_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/bin/dbus-daemon", "--config-file=" + config, "--nofork",
                               "--print-address=" + std::to_string(address[1])},
      environment(), address[1]);
  close(address[1]);
  std::string line;
  char c = 0;
  while (read(address[0], &c, 1) == 1 && c != '\n') line += c;
  close(address[0]);
  if (!bus_->started() || line.empty()) return;
  address_ = line;
  setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  startKeyring();
}

SecretServiceSession::~SecretServiceSession() {
  keyring_.reset();
  bus_.reset();
  if (!directory_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
}

std::vector<std::string> SecretServiceSession::environment() const {
  return {"HOME=" + directory_ + "/home", "XDG_DATA_HOME=" + directory_ + "/data",
          "XDG_CONFIG_HOME=" + directory_ + "/config", "XDG_RUNTIME_DIR=" + directory_ + "/runtime",
          "DBUS_SESSION_BUS_ADDRESS=" + address_};
}

bool SecretServiceSession::ready() const {
  return !address_.empty() && keyring_ && keyring_->started() && waitFor(secretServiceOnBus);
}

void SecretServiceSession::stopKeyring() {
  keyring_.reset();
  waitFor([] { return !secretServiceOnBus(); });
}

void SecretServiceSession::startKeyring() {
  if (address_.empty()) return;
  keyring_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/bin/gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
      environment(), -1, "throw-away keyring password");
}

}  // namespace zv::app::platform::testing

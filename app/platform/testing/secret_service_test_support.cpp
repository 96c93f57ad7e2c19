#include "app/platform/testing/secret_service_test_support.hpp"

#include <stdlib.h>

#include <filesystem>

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
  if (bus_.address().empty()) return;
  directory_ = bus_.directory();
  for (const char* sub : {"home", "data", "config", "runtime"}) std::filesystem::create_directories(directory_ + "/" + sub);
  setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1);
  startKeyring();
}

SecretServiceSession::~SecretServiceSession() { keyring_.reset(); }

std::vector<std::string> SecretServiceSession::environment() const {
  return {"HOME=" + directory_ + "/home", "XDG_DATA_HOME=" + directory_ + "/data",
          "XDG_CONFIG_HOME=" + directory_ + "/config", "XDG_RUNTIME_DIR=" + directory_ + "/runtime",
          "DBUS_SESSION_BUS_ADDRESS=" + bus_.address()};
}

bool SecretServiceSession::ready() const {
  return !bus_.address().empty() && keyring_ && keyring_->started() && waitFor(secretServiceOnBus);
}

void SecretServiceSession::stopKeyring() {
  keyring_.reset();
  waitFor([] { return !secretServiceOnBus(); });
}

void SecretServiceSession::startKeyring() {
  if (bus_.address().empty()) return;
  keyring_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/bin/gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
      environment(), -1, "throw-away keyring password");
}

}  // namespace zv::app::platform::testing

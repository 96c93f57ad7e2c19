#include "app/platform/testing/private_bus_test_support.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include "app/platform/testing/xvfb_test_support.hpp"

namespace zv::app::platform::testing {

namespace {

bool nameOnBus(const std::string& address, const std::string& name, bool present) {
  const QString connection = QStringLiteral("zv-probe");
  bool reached = false;
  {
    QDBusConnection probe = QDBusConnection::connectToBus(QString::fromStdString(address), connection);
    reached = waitFor([&] {
      return probe.interface() && probe.interface()->isServiceRegistered(QString::fromStdString(name)).value() == present;
    });
  }
  QDBusConnection::disconnectFromBus(connection);
  return reached;
}

}  // namespace

PrivateBus::PrivateBus(const std::string& kind) {
  char pattern[] = "/tmp/zv-bus-XXXXXX";
  if (!mkdtemp(pattern)) return;
  directory_ = pattern;
  const std::string config = directory_ + "/bus.conf";
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>"
                        << kind << "</type><listen>unix:dir=" << directory_
                        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                           "<allow own=\"*\"/></policy></busconfig>\n";
  int address[2];
  if (pipe2(address, O_CLOEXEC) != 0) return;
  daemon_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/bin/dbus-daemon", "--config-file=" + config, "--nofork",
                               "--print-address=" + std::to_string(address[1])},
      std::vector<std::string>{}, address[1]);
  close(address[1]);
  std::string line;
  char c = 0;
  while (read(address[0], &c, 1) == 1 && c != '\n') line += c;
  close(address[0]);
  if (daemon_->started()) address_ = line;
}

bool PrivateBus::hasName(const std::string& name, bool present) const {
  return !address_.empty() && nameOnBus(address_, name, present);
}

PrivateBus::~PrivateBus() {
  daemon_.reset();
  if (!directory_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
}

namespace {

std::string busVariable(const std::string& busKind) {
  return busKind == "system" ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS";
}

}  // namespace

DBusMockService::DBusMockService(const PrivateBus& bus, const std::string& busKind, const std::string& templateName,
                                 const std::string& parametersJson)
    : address_(bus.address()) {
  if (address_.empty()) return;
  // Debian's interpreter: the python3 first on PATH may lack Debian's packages.
  std::vector<std::string> args{"/usr/bin/python3", "-m", "dbusmock", "--" + busKind, "--template", templateName};
  if (!parametersJson.empty()) {
    args.push_back("--parameters");
    args.push_back(parametersJson);
  }
  process_ = std::make_unique<ChildProcess>(args, std::vector<std::string>{busVariable(busKind) + "=" + address_});
}

bool DBusMockService::ready(const std::string& serviceName) const {
  return process_ && process_->started() && nameOnBus(address_, serviceName, true);
}

bool DBusMockService::call(const std::string& destination, const std::string& path, const std::string& method,
                           const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"/usr/bin/gdbus", "call", "--address", address_, "--dest", destination,
                                "--object-path", path, "--method", "org.freedesktop.DBus.Mock." + method};
  for (const std::string& a : args) argv.push_back(a);
  const pid_t pid = fork();
  if (pid == 0) {
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    execv(raw[0], raw.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

AccessibilityBus::AccessibilityBus(const PrivateBus& session, const std::string& display) : session_(session) {
  if (session.address().empty()) return;
  launcher_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"},
      std::vector<std::string>{"DISPLAY=" + display, "DBUS_SESSION_BUS_ADDRESS=" + session.address()});
}

bool AccessibilityBus::ready() const {
  return launcher_ && launcher_->started() && session_.hasName("org.a11y.Bus");
}

}  // namespace zv::app::platform::testing

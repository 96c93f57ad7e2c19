#include "app/platform/testing/secret_service_test_support.hpp"

#include <stdlib.h>

#include <filesystem>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include "app/platform/testing/xvfb_test_support.hpp"

namespace zv::app::platform::testing {
namespace {

const std::string kSecretsName = "org.freedesktop.secrets";

}  // namespace

SecretServiceSession& SecretServiceSession::shared() {
  static SecretServiceSession session{Shared{}};
  return session;
}

SecretServiceSession::SecretServiceSession(Shared) : SecretServiceSession(Keyring::unlocked) {
  if (!bus_.address().empty()) setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1);
}

SecretServiceSession::SecretServiceSession(Keyring keyring) : keyring_(keyring) {
  if (bus_.address().empty()) return;
  directory_ = bus_.directory();
  for (const char* sub : {"home", "data", "config", "runtime"}) std::filesystem::create_directories(directory_ + "/" + sub);
  startKeyring();
}

SecretServiceSession::~SecretServiceSession() { daemon_.reset(); }

std::vector<std::string> SecretServiceSession::environment() const {
  return {"HOME=" + directory_ + "/home", "XDG_DATA_HOME=" + directory_ + "/data",
          "XDG_CONFIG_HOME=" + directory_ + "/config", "XDG_RUNTIME_DIR=" + directory_ + "/runtime",
          "DBUS_SESSION_BUS_ADDRESS=" + bus_.address()};
}

bool SecretServiceSession::ready() const {
  return daemon_ && daemon_->started() && bus_.hasName(kSecretsName);
}

void SecretServiceSession::stopKeyring() {
  daemon_.reset();
  bus_.hasName(kSecretsName, false);
}

void SecretServiceSession::startKeyring() {
  if (bus_.address().empty()) return;
  std::vector<std::string> args{"/usr/bin/gnome-keyring-daemon", "--foreground", "--components=secrets"};
  // --unlock makes the default keyring with the password it reads, or unlocks the one there is.
  if (keyring_ == Keyring::unlocked) args.push_back("--unlock");
  daemon_ = std::make_unique<ChildProcess>(args, environment(), -1,
                                           keyring_ == Keyring::unlocked ? "throw-away keyring password" : "");
}

bool SecretServiceSession::lockKeyring() const {
  const QString name = QStringLiteral("zv-keyring-lock");
  bool locked = false;
  {
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), name);
    const QString secrets = QString::fromStdString(kSecretsName);
    const auto call = [&](const QString& path, const QString& interface, const QString& method,
                          const QVariantList& args) {
      auto message = QDBusMessage::createMethodCall(secrets, path, interface, method);
      message.setArguments(args);
      return bus.call(message);
    };
    const QString service = QStringLiteral("org.freedesktop.Secret.Service");
    const QDBusMessage alias =
        call(QStringLiteral("/org/freedesktop/secrets"), service, QStringLiteral("ReadAlias"), {QStringLiteral("default")});
    const QString collection =
        alias.arguments().isEmpty() ? QString() : alias.arguments().first().value<QDBusObjectPath>().path();
    if (!collection.isEmpty() && collection != QLatin1String("/")) {
      call(QStringLiteral("/org/freedesktop/secrets"), service, QStringLiteral("Lock"),
           {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(collection)})});
      const QDBusMessage state = call(collection, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                      {QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked")});
      locked = !state.arguments().isEmpty() && state.arguments().first().value<QDBusVariant>().variant().toBool();
    }
  }
  QDBusConnection::disconnectFromBus(name);
  return locked;
}

}  // namespace zv::app::platform::testing

#include "app/platform/screen_lock/dbus_screen_lock.hpp"

#include <chrono>
#include <thread>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

namespace zv::app::platform {
namespace {

const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kScreenSaverInterface = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindSessionPath = QStringLiteral("/org/freedesktop/login1/session/auto");
const QString kLogindSessionInterface = QStringLiteral("org.freedesktop.login1.Session");

std::string errorText(const QDBusMessage& reply) {
  return (reply.errorName() + QStringLiteral(": ") + reply.errorMessage()).toStdString();
}

}  // namespace

DBusScreenLock::DBusScreenLock(Options options) : options_(options) {
  QDBusConnection::sessionBus().connect(kScreenSaverService, kScreenSaverPath, kScreenSaverInterface,
                                        QStringLiteral("ActiveChanged"), this, SLOT(onActiveChanged(bool)));
}

std::optional<bool> DBusScreenLock::screenSaverActive() const {
  auto call = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath, kScreenSaverInterface,
                                             QStringLiteral("GetActive"));
  const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, options_.callTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
  return reply.arguments().front().toBool();
}

std::optional<bool> DBusScreenLock::logindLockedHint() const {
  if (!options_.useLogind) return std::nullopt;
  auto call = QDBusMessage::createMethodCall(kLogindService, kLogindSessionPath,
                                             QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  call << kLogindSessionInterface << QStringLiteral("LockedHint");
  const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, options_.callTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
  return reply.arguments().front().value<QDBusVariant>().variant().toBool();
}

bool DBusScreenLock::isLocked() {
  if (auto active = screenSaverActive()) return *active;
  return logindLockedHint().value_or(false);
}

std::expected<void, std::string> DBusScreenLock::lockAndConfirm(int timeoutMs) {
  auto call = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath, kScreenSaverInterface,
                                             QStringLiteral("Lock"));
  QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, options_.callTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage && options_.useLogind) {
    const std::string screenSaverError = errorText(reply);
    auto lock = QDBusMessage::createMethodCall(kLogindService, kLogindSessionPath, kLogindSessionInterface,
                                               QStringLiteral("Lock"));
    reply = QDBusConnection::systemBus().call(lock, QDBus::Block, options_.callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
      return std::unexpected("no service took the lock request (" + screenSaverError + "; " + errorText(reply) + ")");
    }
  } else if (reply.type() != QDBusMessage::ReplyMessage) {
    return std::unexpected("no service took the lock request (" + errorText(reply) + ")");
  }
  // A service that accepts the request may still not lock (no locker running): the effect is what counts.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (isLocked()) return {};
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::unexpected("the screen was not locked within " + std::to_string(timeoutMs) + " ms of the request");
}

void DBusScreenLock::setOnChange(std::function<void(bool)> fn) {
  std::lock_guard lock(mutex_);
  onChange_ = std::move(fn);
}

void DBusScreenLock::onActiveChanged(bool active) {
  std::function<void(bool)> fn;
  {
    std::lock_guard lock(mutex_);
    fn = onChange_;
  }
  if (fn) fn(active);
}

}  // namespace zv::app::platform

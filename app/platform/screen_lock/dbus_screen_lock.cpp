#include "app/platform/screen_lock/dbus_screen_lock.hpp"

#include <unistd.h>

#include <chrono>
#include <thread>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace zv::app::platform {
namespace {

const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kScreenSaverInterface = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kLogindSessionPath = QStringLiteral("/org/freedesktop/login1/session/auto");
const QString kLogindSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kLockedHint = QStringLiteral("LockedHint");

std::string errorText(const QDBusMessage& reply) {
  return (reply.errorName() + QStringLiteral(": ") + reply.errorMessage()).toStdString();
}

QDBusMessage screenSaverCall(const QString& method) {
  return QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath, kScreenSaverInterface, method);
}

QDBusMessage lockedHintQuery(const QString& sessionPath) {
  auto call = QDBusMessage::createMethodCall(kLogindService, sessionPath, kProperties, QStringLiteral("Get"));
  call << kLogindSessionInterface << kLockedHint;
  return call;
}

// The answer's first argument; none for an error or an empty answer.
std::optional<QVariant> firstArgument(const QDBusMessage& reply) {
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
  return reply.arguments().front();
}

}  // namespace

DBusScreenLock::DBusScreenLock(Options options) : options_(options) {
  QDBusConnection::sessionBus().connect(kScreenSaverService, kScreenSaverPath, kScreenSaverInterface,
                                        QStringLiteral("ActiveChanged"), this, SLOT(onActiveChanged(bool)));
  auto* call = new QDBusPendingCallWatcher(
      QDBusConnection::sessionBus().asyncCall(screenSaverCall(QStringLiteral("GetActive")), options_.callTimeoutMs),
      this);
  connect(call, &QDBusPendingCallWatcher::finished, this, &DBusScreenLock::onScreenSaverAnswer);
}

void DBusScreenLock::onScreenSaverAnswer(QDBusPendingCallWatcher* call) {
  call->deleteLater();
  if (const auto active = firstArgument(call->reply())) return note(active->toBool(), false);
  // No screen saver service: logind's hint on the system bus stands in for it.
  if (options_.useLogind) watchLogind();
}

void DBusScreenLock::watchLogind() {
  // The hint's changes are signalled on the session's own object, which "auto" only stands for.
  auto find = QDBusMessage::createMethodCall(kLogindService, kLogindManagerPath, kLogindManagerInterface,
                                             QStringLiteral("GetSessionByPID"));
  find << static_cast<quint32>(::getpid());
  auto* call = new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(find, options_.callTimeoutMs), this);
  connect(call, &QDBusPendingCallWatcher::finished, this, &DBusScreenLock::onLogindSessionFound);
}

void DBusScreenLock::onLogindSessionFound(QDBusPendingCallWatcher* call) {
  call->deleteLater();
  const auto found = firstArgument(call->reply());
  const QString path = found ? found->value<QDBusObjectPath>().path() : QString();
  if (!path.isEmpty()) {
    QDBusConnection::systemBus().connect(kLogindService, path, kProperties, QStringLiteral("PropertiesChanged"), this,
                                         SLOT(onLogindPropertiesChanged(QString, QVariantMap, QStringList)));
  }
  auto* hint = new QDBusPendingCallWatcher(
      QDBusConnection::systemBus().asyncCall(lockedHintQuery(path.isEmpty() ? kLogindSessionPath : path),
                                             options_.callTimeoutMs),
      this);
  connect(hint, &QDBusPendingCallWatcher::finished, this, &DBusScreenLock::onLogindHintAnswer);
}

void DBusScreenLock::onLogindHintAnswer(QDBusPendingCallWatcher* call) {
  call->deleteLater();
  if (const auto hint = firstArgument(call->reply())) note(hint->value<QDBusVariant>().variant().toBool(), false);
}

void DBusScreenLock::onLogindPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                               const QStringList&) {
  if (interface != kLogindSessionInterface) return;
  if (const auto hint = changed.find(kLockedHint); hint != changed.end()) note(hint->toBool(), true);
}

bool DBusScreenLock::isLocked() { return locked_.load(); }

bool DBusScreenLock::askAndWait() {
  const auto answer = [this](QDBusConnection bus, const QDBusMessage& call) {
    return firstArgument(bus.call(call, QDBus::Block, options_.callTimeoutMs));
  };
  if (const auto active = answer(QDBusConnection::sessionBus(), screenSaverCall(QStringLiteral("GetActive"))))
    return active->toBool();
  if (!options_.useLogind) return false;
  const auto hint = answer(QDBusConnection::systemBus(), lockedHintQuery(kLogindSessionPath));
  return hint && hint->value<QDBusVariant>().variant().toBool();
}

std::expected<void, std::string> DBusScreenLock::lockAndConfirm(int timeoutMs) {
  QDBusMessage reply = QDBusConnection::sessionBus().call(screenSaverCall(QStringLiteral("Lock")), QDBus::Block,
                                                          options_.callTimeoutMs);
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
  // A service that accepts the request may still not lock (no locker running): the effect is what counts. This
  // caller waits for it anyway, so the state is asked for afresh; the watched state follows the signals.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (askAndWait()) return {};
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::unexpected("the screen was not locked within " + std::to_string(timeoutMs) + " ms of the request");
}

void DBusScreenLock::setOnChange(std::function<void(bool)> fn) {
  std::lock_guard lock(mutex_);
  onChange_ = std::move(fn);
}

void DBusScreenLock::onActiveChanged(bool active) { note(active, true); }

void DBusScreenLock::note(bool locked, bool fromSignal) {
  const bool before = locked_.exchange(locked);
  if (!fromSignal && before == locked) return;
  std::function<void(bool)> fn;
  {
    std::lock_guard lock(mutex_);
    fn = onChange_;
  }
  if (fn) fn(locked);
}

}  // namespace zv::app::platform

#include "app/platform/session_events/dbus_session_events.hpp"

#include <unistd.h>

#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>

namespace zv::app::platform {
namespace {

const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
constexpr int kCallTimeoutMs = 2000;

// This process's logind session, or none outside one.
QString sessionPath(QDBusConnection& bus) {
  QDBusMessage call = QDBusMessage::createMethodCall(kLogind, QStringLiteral("/org/freedesktop/login1"),
                                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                                     QStringLiteral("GetSessionByPID"));
  call << static_cast<uint>(getpid());
  const QDBusReply<QDBusObjectPath> reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
  return reply.isValid() ? reply.value().path() : QString();
}

}  // namespace

DBusSessionEvents::DBusSessionEvents(QDBusConnection systemBus, QDBusConnection sessionBus, QObject* parent)
    : SessionEvents(parent), system_(std::move(systemBus)), session_(std::move(sessionBus)) {
  system_.connect(kLogind, QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
                  QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));
  for (const QString& path : {QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("/ScreenSaver")}) {
    session_.connect(QString(), path, QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"),
                     this, SLOT(onScreenSaverActiveChanged(bool)));
  }
  const QString session = sessionPath(system_);
  if (session.isEmpty()) return;
  system_.connect(kLogind, session, kSessionInterface, QStringLiteral("Unlock"), this, SLOT(onSessionUnlock()));
  system_.connect(kLogind, session, QStringLiteral("org.freedesktop.DBus.Properties"),
                  QStringLiteral("PropertiesChanged"), this, SLOT(onSessionPropertiesChanged(QDBusMessage)));
}

void DBusSessionEvents::onPrepareForSleep(bool sleeping) {
  if (!sleeping) emit cameBack(Reason::systemWoke);
}

void DBusSessionEvents::onScreenSaverActiveChanged(bool active) {
  if (!active) emit cameBack(Reason::screensWoke);
}

void DBusSessionEvents::onSessionUnlock() { emit cameBack(Reason::screenUnlocked); }

void DBusSessionEvents::onSessionPropertiesChanged(const QDBusMessage& message) {
  const QList<QVariant> args = message.arguments();
  if (args.size() < 2 || args[0].toString() != kSessionInterface) return;
  const QVariantMap changed = qdbus_cast<QVariantMap>(args[1]);
  const auto active = changed.find(QStringLiteral("Active"));
  if (active != changed.end() && active->toBool()) emit cameBack(Reason::sessionActive);
}

}  // namespace zv::app::platform

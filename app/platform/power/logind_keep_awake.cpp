#include "app/platform/power/logind_keep_awake.hpp"

#include <QDBusMessage>
#include <QDBusReply>

namespace zv::app::platform {
namespace {

constexpr int kCallTimeoutMs = 2000;

}  // namespace

LogindKeepAwake::LogindKeepAwake(QDBusConnection bus) : bus_(std::move(bus)) {}

bool LogindKeepAwake::acquire(const QString& reason) {
  if (isHeld()) return true;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
      QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
  call << QStringLiteral("idle") << QStringLiteral("ZVRemote") << reason << QStringLiteral("block");
  const QDBusReply<QDBusUnixFileDescriptor> reply = bus_.call(call, QDBus::Block, kCallTimeoutMs);
  if (!reply.isValid() || !reply.value().isValid()) return false;
  inhibitor_ = reply.value();
  return true;
}

void LogindKeepAwake::release() { inhibitor_ = QDBusUnixFileDescriptor(); }

}  // namespace zv::app::platform

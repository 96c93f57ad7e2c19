#include "app/platform/power/logind_power_actions.hpp"

#include <QDBusMessage>

namespace zv::app::platform {
namespace {

QDBusMessage managerCall(const char* method) {
  return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
                                        QStringLiteral("/org/freedesktop/login1"),
                                        QStringLiteral("org.freedesktop.login1.Manager"), QString::fromLatin1(method));
}

std::string reasonOf(const QDBusMessage& reply) {
  const QString message = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
  return message.isEmpty() ? std::string("no answer from logind") : message.toStdString();
}

}  // namespace

LogindPowerActions::LogindPowerActions(QDBusConnection bus) : bus_(std::move(bus)) {}

std::expected<void, std::string> LogindPowerActions::canSleep() {
  const QDBusMessage reply = bus_.call(managerCall("CanSuspend"), QDBus::Block, kCallTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::unexpected(reasonOf(reply));
  // "challenge" would need a password that nobody is there to give.
  const QString answer = reply.arguments().first().toString();
  if (answer != u"yes") return std::unexpected("logind does not allow sleep now (" + answer.toStdString() + ")");
  return {};
}

std::expected<void, std::string> LogindPowerActions::act(const char* method) {
  QDBusMessage call = managerCall(method);
  call << false;  // not interactive
  const QDBusMessage reply = bus_.call(call, QDBus::Block, kCallTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage) return std::unexpected(reasonOf(reply));
  return {};
}

std::expected<void, std::string> LogindPowerActions::sleep() { return act("Suspend"); }
std::expected<void, std::string> LogindPowerActions::restart() { return act("Reboot"); }
std::expected<void, std::string> LogindPowerActions::shutDown() { return act("PowerOff"); }

}  // namespace zv::app::platform

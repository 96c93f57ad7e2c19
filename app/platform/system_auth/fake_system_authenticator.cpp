#include "app/platform/system_auth/fake_system_authenticator.hpp"

#include <QPointer>

#include "app/support/one_shot.hpp"

namespace zv::app::platform {

QCoro::Task<bool> FakeSystemAuthenticator::authenticate(QObject* context, SystemAuthConversation conversation) {
  ++checks;
  if (!available) co_return false;
  QPointer<QObject> alive(context);
  const std::vector<SystemAuthMessage> asked = questions;
  const QString expected = expectedSecret;
  const bool accepts = accept;
  const auto log = shown;
  bool passed = accepts;
  for (const SystemAuthMessage& message : asked) {
    if (!alive) co_return false;
    log->push_back(message.text);
    auto answer = std::make_shared<support::Promise<std::optional<QString>>>();
    auto future = answer->future();
    conversation(message, [answer](std::optional<QString> reply) { answer->resolve(std::move(reply)); });
    answer.reset();
    const auto reply = co_await future;
    const bool question = message.kind == SystemAuthMessage::Kind::secret ||
                          message.kind == SystemAuthMessage::Kind::visible;
    if (!question) continue;
    if (!reply || !*reply) co_return false;
    if (message.kind == SystemAuthMessage::Kind::secret) passed = passed && **reply == expected;
  }
  co_return passed;
}

}  // namespace zv::app::platform

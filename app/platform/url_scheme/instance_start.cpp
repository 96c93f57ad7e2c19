#include "app/platform/url_scheme/instance_start.hpp"

#include <QPointer>

namespace zv::app::platform {

QCoro::Task<std::expected<InstanceStart, QString>> startInstance(UrlRelay& relay, QList<QUrl> addresses) {
  const auto claim = relay.listen();
  if (!claim) co_return std::unexpected(claim.error());
  if (*claim == UrlRelay::Claim::listening) co_return InstanceStart::run;
  // One address at a time: each hand-over is a connection of its own, and the running instance holds only a few
  // at once. The relay is reached again after each wait, so it is watched, not trusted to live.
  const QPointer<UrlRelay> watched(&relay);
  for (qsizetype i = 0; i < addresses.size(); ++i) {
    // The address is not named in an error: a sign-in callback carries its code.
    if (!watched) co_return std::unexpected(QStringLiteral("the relay went away before address %1").arg(i + 1));
    QCoro::Task<bool> handOver = watched->handOver(addresses[i]);
    if (!co_await std::move(handOver)) {
      co_return std::unexpected(QStringLiteral("the running instance did not take address %1").arg(i + 1));
    }
  }
  co_return InstanceStart::handedOver;
}

}  // namespace zv::app::platform

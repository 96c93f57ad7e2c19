#include "app/platform/url_scheme/instance_start.hpp"

#include <vector>

namespace zv::app::platform {

QCoro::Task<std::expected<InstanceStart, QString>> startInstance(UrlRelay& relay, QList<QUrl> addresses) {
  const auto claim = relay.listen();
  if (!claim) co_return std::unexpected(claim.error());
  if (*claim == UrlRelay::Claim::listening) co_return InstanceStart::run;
  // Every hand-over starts before the first wait, so that the relay is not needed afterwards.
  std::vector<QCoro::Task<bool>> handOvers;
  for (const QUrl& address : addresses) handOvers.push_back(relay.handOver(address));
  for (std::size_t i = 0; i < handOvers.size(); ++i) {
    if (!co_await std::move(handOvers[i])) {
      // The address is not named: a sign-in callback carries its code.
      co_return std::unexpected(QStringLiteral("the running instance did not take address %1").arg(i + 1));
    }
  }
  co_return InstanceStart::handedOver;
}

}  // namespace zv::app::platform

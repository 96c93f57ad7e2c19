#include "app/account/account_services.hpp"

#include "app/account/account_actions.hpp"
#include "app/bridge/server_address.hpp"

namespace zv::app::account {

ZVAccountServices::ZVAccountServices(AccountHttpClient http, std::shared_ptr<const PresenceEnvironment> presence,
                                     QObject* parent)
    : QObject(parent),
      http_(http),
      presence_(presence ? std::move(presence) : PresenceEnvironment::standard(std::move(http))) {}

ZVAccountServices::~ZVAccountServices() {
  for (const auto& loop : presenceLoops_) loop.cancel();
}

support::TaskHandle ZVAccountServices::startPresenceLoop(bridge::ZVCoreService& service) {
  std::erase_if(presenceLoops_, [](const support::TaskHandle& loop) { return loop.isFinished(); });
  support::TaskHandle loop = account::startPresenceLoop(service, presence_);
  if (!loop.isFinished()) presenceLoops_.push_back(loop);
  return loop;
}

QCoro::Task<> ZVAccountServices::postAnalyticsEvent(bridge::ZVCoreService& service, QString kind,
                                                    QByteArray payloadJson) {
  // Everything is read now: the post may outlive the service.
  return AccountActions::postAnalyticsEvent(http_, bridge::authBaseURLCandidates(service.preferences.serverURL.get()),
                                            service.jwtToken().get(), service.localDeviceUUID(), std::move(kind),
                                            std::move(payloadJson));
}

void ZVAccountServices::postLogout(bridge::ZVCoreService&, QStringList baseURLs, QString token, QString deviceId) {
  struct Post {
    QCoro::Task<> operator()(support::TaskGuard<ZVAccountServices>, AccountHttpClient http, QStringList bases,
                             QString token, QString deviceId) const {
      co_await AccountActions::postLogout(std::move(http), std::move(bases), std::move(token), std::move(deviceId));
    }
  };
  tasks_.spawn(this, Post{}, http_, std::move(baseURLs), std::move(token), std::move(deviceId));
}

}  // namespace zv::app::account

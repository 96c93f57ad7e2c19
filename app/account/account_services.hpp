#pragma once
// What the service asks of the account module, answered with the account server: the presence loop of the
// signaling socket, the usage events and the sign-out call. Install one with ZVCoreService::setAccountServices
// for the service's life.
#include <vector>

#include <QObject>

#include "app/account/account_http.hpp"
#include "app/account/presence_loop.hpp"
#include "app/bridge/core_service.hpp"
#include "app/support/task.hpp"

namespace zv::app::account {

class ZVAccountServices : public QObject, public bridge::AccountServices {
  Q_OBJECT

 public:
  // presence: how the presence loop makes its sockets (real ones over QtWebSockets when none is given).
  explicit ZVAccountServices(AccountHttpClient http, std::shared_ptr<const PresenceEnvironment> presence = nullptr,
                             QObject* parent = nullptr);
  // Ends the presence loops it started and the sign-out calls under way.
  ~ZVAccountServices() override;

  support::TaskHandle startPresenceLoop(bridge::ZVCoreService& service) override;
  QCoro::Task<> postAnalyticsEvent(bridge::ZVCoreService& service, QString kind, QByteArray payloadJson) override;
  void postLogout(bridge::ZVCoreService& service, QStringList baseURLs, QString token, QString deviceId) override;

 private:
  AccountHttpClient http_;
  std::shared_ptr<const PresenceEnvironment> presence_;
  support::TaskSet tasks_;  // the sign-out calls still under way
  std::vector<support::TaskHandle> presenceLoops_;
};

}  // namespace zv::app::account

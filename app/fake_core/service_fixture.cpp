#include "app/fake_core/service_fixture.hpp"

namespace zv::app::bridge::testing {

support::TaskHandle IdlePresence::startPresenceLoop(ZVCoreService& service) {
  ++starts;
  struct Loop {
    QCoro::Task<> operator()(support::TaskGuard<ZVCoreService> self) const { co_await self.sleep(std::chrono::hours(1)); }
  };
  return support::spawn(&service, Loop{});
}

ServiceFixture::~ServiceFixture() { destroyService(); }

void ServiceFixture::destroyService() {
  service_.reset();
  settle();
}

void ServiceFixture::makeService(bool defaultRoleIsDesktop) {
  service_ = std::make_unique<ZVCoreService>(parts.environment(), defaultRoleIsDesktop);
  node_ = service_->handle();
  service_->setHostDelegate(delegate);
  if (node_) {
    ASSERT_EQ(node_, fakecore::lastNode()) << "the fake core must be the one linked";
  }
}

std::vector<QString> ServiceFixture::logMessages() const {
  std::vector<QString> out;
  for (const auto& e : service_->inbox.debugLogs.get()) out.push_back(e.message);
  return out;
}

std::shared_ptr<platform::FakeWebSocketTask> ServiceFixture::connectSignaling() {
  auto socket = std::make_shared<platform::FakeWebSocketTask>();
  svc().setJwtToken(QStringLiteral("token-1"));
  svc().setActiveWsTask(socket);
  core().on_signaling_state(core().context, 1, "registered");
  settle();
  return socket;
}

void ServiceFixture::showSession(const QString& sessionId) {
  svc().clientSession.activeClientHostId.set(kHost);
  svc().clientSession.isConnectingRemote.set(true);  // as the dial that the session answers
  const auto id = sessionId.toStdString();
  core().on_client_session_connected(core().context, id.c_str(), "Desk", 0);
  settle();
}

void ServiceFixture::hostSessionWith(const QString& device) { fakecore::setHostSessionPeer(node_, device.toStdString()); }

RemoteDeviceModel ServiceFixture::device(const QString& id, bool online, const QString& role) {
  RemoteDeviceModel d;
  d.device_id = id;
  d.device_name = QStringLiteral("Desk");
  d.platform = QStringLiteral("linux");
  d.role = role;
  d.os_version = QStringLiteral("12");
  d.online = online;
  return d;
}

}  // namespace zv::app::bridge::testing

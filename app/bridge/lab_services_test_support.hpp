#pragma once
// For tests and benchmarks of two services in the namespaces of a LabNetwork (header only, no test framework):
// each service's node starts in its side's namespace, while the application's own sockets (REST calls, the
// signaling socket) are opened from the middle, where the development server runs. A device is signed in to the
// lab's account and registered on the signaling socket before it is handed over.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include "app/bridge/test_support.hpp"
#include "app/platform/websocket/qt_web_socket_task.hpp"
#include "app/support/main_thread_object.hpp"
#include "app/support/testing.hpp"
#include "core/node/lab_network_test_support.hpp"

namespace zv::app::bridge::testing {

// Moves the calling thread into a network namespace, and back where it was when the object ends.
class InNamespace {
 public:
  explicit InNamespace(const std::string& ns) : home_(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
    failure_ = home_ < 0 ? "cannot open this thread's network namespace" : ice::testing::enter_namespace(ns);
  }
  ~InNamespace() {
    if (home_ < 0) return;
    (void)setns(home_, CLONE_NEWNET);
    close(home_);
  }
  InNamespace(const InNamespace&) = delete;
  InNamespace& operator=(const InNamespace&) = delete;
  const std::string& failure() const { return failure_; }

 private:
  int home_;
  std::string failure_;
};

// The account module's presence loop in its least form: opens the signaling socket, registers with the saved
// presence details once it is open, passes frames both ways, and ends when the socket closes (the service starts
// it again when it needs it).
class SocketPresence : public AccountServices {
 public:
  QString url;
  QString token;
  QString deviceId;

  support::TaskHandle startPresenceLoop(ZVCoreService& service) override {
    struct Loop {
      QCoro::Task<> operator()(support::TaskGuard<ZVCoreService> self, SocketPresence* presence) const {
        using namespace std::chrono_literals;
        auto socket = support::shareQObject(new platform::QtWebSocketTask);
        auto closed = std::make_shared<bool>(false);
        ZVCoreService* s = self.get();
        QObject::connect(socket.get(), &platform::WebSocketTask::opened, s, [s, socket] {
          s->setActiveWsTask(socket);
          s->externalWsConnected(*s->signaling.lastPresenceSpec);
        });
        QObject::connect(socket.get(), &platform::WebSocketTask::textReceived, s,
                         [s](const QString& frame) { s->externalWsMessage(frame); });
        QObject::connect(socket.get(), &platform::WebSocketTask::closed, s, [closed] { *closed = true; });
        QNetworkRequest request(QUrl(presence->url));
        request.setRawHeader("Authorization", ("Bearer " + presence->token).toUtf8());
        request.setRawHeader("X-Device-ID", presence->deviceId.toUtf8());
        socket->open(request);
        while (self && !*closed) co_await self.sleep(100ms);
        if (!*closed) socket->cancel(1000);
      }
    };
    return support::spawn(&service, Loop{}, this);
  }
  QCoro::Task<> postAnalyticsEvent(ZVCoreService&, QString, QByteArray) override { co_return; }
  void postLogout(ZVCoreService&, QStringList, QString, QString) override {}
};

// One signed-in service of the lab.
struct LabDevice {
  ServiceParts parts;
  SocketPresence presence;
  std::unique_ptr<ZVCoreService> service;
  QString deviceId;
  std::vector<QString> bufferingTexts;  // every text the view's buffering line showed

  ~LabDevice() { service.reset(); }
  // The service's log, one entry a line, for a failure's message.
  std::string logText() const {
    std::string out;
    for (const auto& e : service->inbox.debugLogs.get()) {
      out += '\n';
      out += e.message.toStdString();
    }
    return out;
  }
  bool logged(const QString& text) const {
    const auto logs = service->inbox.debugLogs.get();
    return std::any_of(logs.begin(), logs.end(), [&](const ZVDebugLogEntry& e) { return e.message == text; });
  }
};

// A service whose node starts in ns, signed in from the calling thread's namespace (the middle) with call
// ("register" or "login") and registered on the signaling socket under name; adjust changes the environment
// (real media objects, a path monitor) before the service is made. The failure's text when it could not.
inline std::expected<std::unique_ptr<LabDevice>, std::string> makeLabDevice(
    const node::testing::LabNetwork& lab, QNetworkAccessManager& http, const std::string& ns, const char* call,
    const char* name, const std::function<void(ZVCoreServiceEnvironment&)>& adjust = {}) {
  auto d = std::make_unique<LabDevice>();
  {
    InNamespace side(ns);
    if (!side.failure().empty()) return std::unexpected(side.failure());
    auto environment = d->parts.environment();
    if (adjust) adjust(environment);
    d->service = std::make_unique<ZVCoreService>(environment);
  }
  const QString base = QString::fromStdString(lab.server_base());
  const auto [token, id] = signInTestAccount(http, base, call, d->service->localDeviceUUID());
  if (token.isEmpty()) return std::unexpected(std::string(name) + " could not sign in (" + call + ")");
  d->deviceId = id;
  d->presence.url = QString("ws://%1:%2/ws/device")
                        .arg(QString::fromStdString(node::testing::LabNetwork::middle_ip()))
                        .arg(lab.server_port());
  d->presence.token = token;
  d->presence.deviceId = id;
  // What the account module saves for the loop's registrations.
  d->service->signaling.lastPresenceSpec = SavedPresenceSpec{QString::fromUtf8(name), 4, 2, "Debian 12", 1920, 1080};
  d->service->setJwtToken(token);
  d->service->applyDeviceIdentity(id);
  d->service->setAccountServices(&d->presence);
  d->service->signaling.presenceLoopTask = d->presence.startPresenceLoop(*d->service);
  LabDevice* raw = d.get();
  d->service->clientSession.sessionBufferingText.observe(
      d->service.get(), [raw](const QString& text) { raw->bufferingTexts.push_back(text); });
  if (!support::testing::eventually([&] { return d->service->signaling.isSignalingConnected.get(); })) {
    return std::unexpected(std::string(name) + " never registered with the server");
  }
  return d;
}

// The other device as the service's device list has it, once it is listed online; none when it never is.
inline std::optional<RemoteDeviceModel> onlineDevice(ZVCoreService& service, const QString& deviceId) {
  std::optional<RemoteDeviceModel> found;
  support::testing::eventually([&] {
    for (const auto& d : service.directory.devices.get()) {
      if (d.device_id == deviceId && d.online) found = d;
    }
    return found.has_value();
  });
  return found;
}

}  // namespace zv::app::bridge::testing

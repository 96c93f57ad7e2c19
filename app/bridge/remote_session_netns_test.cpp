// The services of a host and a client, each with its node in a network namespace of its own, signed in to the
// development server in a middle namespace that routes between them; the application's own sockets (REST calls,
// the signaling socket) stay in the middle. The client dials and connects directly; when its namespace loses its
// address the view buffers with the picture kept, and when the address comes back the rtnetlink path monitor
// (in the client's namespace) sees it, the session is rebuilt and the view reconnects. Over that session a 20 MB
// file goes both ways whole, and a download the host cuts short fails.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <QNetworkRequest>

#include <gtest/gtest.h>

#include "app/bridge/test_support.hpp"
#include "app/bridge/transfer_checks.hpp"
#include "app/platform/netpath/netlink_path_monitor.hpp"
#include "app/platform/websocket/qt_web_socket_task.hpp"
#include "app/support/main_thread_object.hpp"
#include "app/support/testing.hpp"
#include "core/node/lab_network_test_support.hpp"

namespace zv::app::bridge {
namespace {

using namespace std::chrono_literals;
using node::testing::LabNetwork;
using support::testing::eventually;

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
        auto socket = support::shareQObject(new platform::QtWebSocketTask);
        auto closed = std::make_shared<bool>(false);
        ZVCoreService* s = self.get();
        QObject::connect(socket.get(), &platform::WebSocketTask::opened, s, [s, socket] {
          s->setActiveWsTask(socket);
          s->externalWsConnected(*s->lastPresenceSpec);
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

struct Device {
  testing::ServiceParts parts;
  SocketPresence presence;
  std::unique_ptr<ZVCoreService> service;
  QString deviceId;
  std::vector<QString> bufferingTexts;  // every text the view's buffering line showed

  ~Device() { service.reset(); }
  // The service's log, one entry a line, for a failure's message.
  std::string logText() const {
    std::string out;
    for (const auto& e : service->debugLogs.get()) out += "\n" + e.message.toStdString();
    return out;
  }
  bool logged(const QString& text) const {
    const auto logs = service->debugLogs.get();
    return std::any_of(logs.begin(), logs.end(), [&](const ZVDebugLogEntry& e) { return e.message == text; });
  }
};

class RemoteSessionNetns : public ::testing::Test {
 protected:
  ~RemoteSessionNetns() override {
    host_.reset();
    client_.reset();
    support::testing::settle();
  }

  // A service whose node (and path monitor, when given) start in ns, signed in from the middle namespace.
  std::unique_ptr<Device> device(const std::string& ns, const char* call, const char* name,
                                 std::shared_ptr<platform::NetworkPathMonitor> monitor = nullptr) {
    auto d = std::make_unique<Device>();
    {
      InNamespace side(ns);
      EXPECT_EQ(side.failure(), "");
      auto environment = d->parts.environment();
      if (monitor) environment.pathMonitor = std::move(monitor);
      d->service = std::make_unique<ZVCoreService>(environment);
    }
    const QString base = QString::fromStdString(lab_.server_base());
    const auto [token, id] = testing::signInTestAccount(http_, base, call, d->service->localDeviceUUID());
    EXPECT_FALSE(token.isEmpty());
    d->deviceId = id;
    d->presence.url =
        QString("ws://%1:%2/ws/device").arg(QString::fromStdString(LabNetwork::middle_ip())).arg(lab_.server_port());
    d->presence.token = token;
    d->presence.deviceId = id;
    // What the account module saves for the loop's registrations.
    d->service->lastPresenceSpec = SavedPresenceSpec{QString::fromUtf8(name), 4, 2, "Debian 12", 1920, 1080};
    d->service->setJwtToken(token);
    d->service->applyDeviceIdentity(id);
    d->service->setAccountServices(&d->presence);
    d->service->presenceLoopTask = d->presence.startPresenceLoop(*d->service);
    Device* raw = d.get();
    d->service->sessionBufferingText.observe(d->service.get(),
                                            [raw](const QString& text) { raw->bufferingTexts.push_back(text); });
    EXPECT_TRUE(eventually([&] { return d->service->isSignalingConnected.get(); }))
        << name << " never registered with the server";
    return d;
  }

  LabNetwork lab_{{}};
  std::optional<InNamespace> middle_;
  QNetworkAccessManager http_;
  std::unique_ptr<Device> host_;
  std::unique_ptr<Device> client_;
};

TEST_F(RemoteSessionNetns, DISABLED_DialsBuffersThroughAnOutageReconnectsAndMovesAFileWhole) {
  const std::string failure = lab_.start();
  ASSERT_EQ(failure, "");
  middle_.emplace(lab_.middle_ns());
  ASSERT_EQ(middle_->failure(), "");
  host_ = device(lab_.host_ns(), "register", "书房的电脑");
  client_ = device(lab_.client_ns(), "login", "笔记本", std::make_shared<platform::NetlinkPathMonitor>());
  auto delegate = std::make_shared<testing::FileHostDelegate>();
  host_->service->setHostDelegate(delegate);
  host_->service->setHostToolsAllowed(client_->deviceId, true);
  ZVCoreService& client = *client_->service;

  // The host as the client's device list has it.
  ASSERT_TRUE(eventually([&] {
    const auto list = client.devices.get();
    return std::any_of(list.begin(), list.end(),
                       [&](const RemoteDeviceModel& d) { return d.device_id == host_->deviceId && d.online; });
  }));
  const auto list = client.devices.get();
  const RemoteDeviceModel host =
      *std::find_if(list.begin(), list.end(), [&](const RemoteDeviceModel& d) { return d.device_id == host_->deviceId; });

  client.connectToDevice(host, 1, 60, false);
  ASSERT_TRUE(eventually([&] { return client_->logged(QString::fromUtf8("成功连入远程桌面「书房的电脑」")); }, 60s));
  EXPECT_EQ(client.activeRouteLabel.get(), QString::fromUtf8("局域网 UDP 直连 (0 服务器负载)"));
  EXPECT_TRUE(client.isRemoteDesktopPresented.get());

  // The client's namespace loses its only address: the path monitor sees no path and the view buffers.
  ASSERT_TRUE(lab_.set_client_address(false));
  ASSERT_TRUE(eventually([&] { return client.isSessionBuffering.get(); }, 60s));
  EXPECT_TRUE(client.isRemoteDesktopPresented.get()) << "the view stays";

  ASSERT_TRUE(lab_.set_client_address(true));
  ASSERT_TRUE(eventually([&] { return client_->logged(QString::fromUtf8("网络已恢复，已自动重连远程桌面「书房的电脑」")); },
                         120s))
      << client_->logText();
  const auto& texts = client_->bufferingTexts;
  EXPECT_NE(std::find(texts.begin(), texts.end(), QString::fromUtf8("网络已恢复，正在重新连接…")), texts.end());
  EXPECT_TRUE(eventually([&] { return !client.isSessionBuffering.get(); }));
  const auto cleared = client_->parts.renderer->log.entries();
  EXPECT_EQ(std::count(cleared.begin(), cleared.end(), "clear"), 0) << "the picture was kept";
  EXPECT_EQ(client.activeRouteLabel.get(), QString::fromUtf8("局域网 UDP 直连 (0 服务器负载)"));

  testing::expectWholeTransfersBothWays(client, *host_->service, host_->deviceId, *delegate,
                                        QString::fromUtf8("书房的电脑"));
}

}  // namespace
}  // namespace zv::app::bridge

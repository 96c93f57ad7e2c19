// Two services, a host and a client, each with its own node, signed in to the development server on loopback: a
// typed call from the client reaches the host's delegate and its answer comes back decoded; with the host's
// remote-control switch off the client gets the exact refusal; and a large file goes both ways whole, while a
// download the host cuts short fails.
#include <memory>
#include <optional>

#include <QEventLoop>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include "app/bridge/test_support.hpp"
#include "app/bridge/transfer_checks.hpp"
#include "app/platform/websocket/qt_web_socket_task.hpp"
#include "app/support/main_thread_object.hpp"
#include "app/support/testing.hpp"
#include "tools/devserver/server/test_server.hpp"

namespace zv::app::bridge {
namespace {

using namespace std::chrono_literals;
using support::testing::eventually;

// One signed-in device: its service on the real core, and a minimal presence loop (open the socket, register,
// pass frames both ways) in place of the account module's.
struct Device {
  testing::ServiceParts parts;
  std::unique_ptr<ZVCoreService> service;
  std::shared_ptr<platform::QtWebSocketTask> socket;
  QString deviceId;

  void connect(quint16 port, const QString& token, const QString& id, const QString& name) {
    service->setJwtToken(token);
    service->applyDeviceIdentity(id);
    deviceId = id;
    socket = support::shareQObject(new platform::QtWebSocketTask);
    ZVCoreService* s = service.get();
    QObject::connect(socket.get(), &platform::WebSocketTask::opened, s, [this, s, name] {
      s->setActiveWsTask(socket);
      s->externalWsConnected(SavedPresenceSpec{name, 4, 2, "Debian 12", 1920, 1080});
    });
    QObject::connect(socket.get(), &platform::WebSocketTask::textReceived, s,
                     [s](const QString& frame) { s->externalWsMessage(frame); });
    QNetworkRequest request(QUrl(QString("ws://127.0.0.1:%1/ws/device").arg(port)));
    request.setRawHeader("Authorization", ("Bearer " + token).toUtf8());
    request.setRawHeader("X-Device-ID", id.toUtf8());
    socket->open(request);
  }
  ~Device() {
    service.reset();  // the node first: nothing is sent on the socket afterwards
    socket.reset();
  }
};

class TwoServicesItest : public ::testing::Test {
 protected:
  TwoServicesItest() : dir_(devserver::testing::scratch_dir("app_two_services")) {
    devserver::Options o;
    o.port = 0;
    o.db_path = (dir_ / "state.sqlite3").string();
    o.email_verification = false;
    server_.emplace(o);
    base_ = QString("http://127.0.0.1:%1").arg(server_->port());
  }
  ~TwoServicesItest() override {
    host_.reset();
    client_.reset();
    support::testing::settle();
    server_.reset();
    std::filesystem::remove_all(dir_);
  }

  std::unique_ptr<Device> device(const char* call, const char* name) {
    auto d = std::make_unique<Device>();
    d->service = std::make_unique<ZVCoreService>(d->parts.environment());
    const auto [token, id] = testing::signInTestAccount(http_, base_, call, d->service->localDeviceUUID());
    EXPECT_FALSE(token.isEmpty());
    d->connect(server_->port(), token, id, name);
    EXPECT_TRUE(eventually([&] { return d->service->signaling.isSignalingConnected.get(); }))
        << "the device never registered with the server";
    return d;
  }

  std::filesystem::path dir_;
  std::optional<devserver::testing::RunningServer> server_;
  QString base_;
  QNetworkAccessManager http_;
  std::unique_ptr<Device> host_;
  std::unique_ptr<Device> client_;
};

TEST_F(TwoServicesItest, ATypedCallReachesTheHostsDelegateAndItsAnswerComesBack) {
  host_ = device("register", "Desk");
  client_ = device("login", "Laptop");
  auto delegate = std::make_shared<testing::RecordingHostDelegate>();
  delegate->reply = {true, R"({"hostname":"desk","os_version":"Debian 12","arch":"x86_64","uptime_sec":42,)"
                           R"("screen_perm":true,"accessibility_perm":true,"screen_size":"1920x1080"})"};
  host_->service->setHostDelegate(delegate);

  std::optional<PeerRpcResult<peer_rpc::RemoteDiagInfoResponse>> diag;
  [](ZVCoreService* s, QString target,
     std::optional<PeerRpcResult<peer_rpc::RemoteDiagInfoResponse>>* out) -> QCoro::Task<> {
    *out = co_await s->fetchRemoteDiagnostics(target);
  }(client_->service.get(), host_->deviceId, &diag);
  ASSERT_TRUE(eventually([&] { return diag.has_value(); }));
  ASSERT_TRUE(diag->has_value()) << diag->error().errorDescription().toStdString();
  EXPECT_EQ((*diag)->hostname, "desk");
  EXPECT_EQ((*diag)->uptime_sec, 42);
  EXPECT_EQ((*diag)->active_caller, std::nullopt);
  // The client also asks the host for its snapshot after each device list: only the diagnostics count here.
  const auto diagnostics = [&] {
    std::vector<std::string> out;
    for (const auto& e : delegate->log.entries()) {
      if (e.find("|diag.info|") != std::string::npos) out.push_back(e);
    }
    return out;
  };
  ASSERT_EQ(diagnostics().size(), 1u);
  EXPECT_EQ(diagnostics()[0], "rpc|" + client_->deviceId.toStdString() + "|Laptop|diag.info|{}");

  host_->service->setAllowHostControl(false);
  diag.reset();
  [](ZVCoreService* s, QString target,
     std::optional<PeerRpcResult<peer_rpc::RemoteDiagInfoResponse>>* out) -> QCoro::Task<> {
    *out = co_await s->fetchRemoteDiagnostics(target);
  }(client_->service.get(), host_->deviceId, &diag);
  ASSERT_TRUE(eventually([&] { return diag.has_value(); }));
  ASSERT_FALSE(diag->has_value());
  EXPECT_EQ(diag->error(), ZVPeerRpcError::remote(QString::fromUtf8("对方电脑当前已关闭「允许远控」开关")));
  EXPECT_EQ(diagnostics().size(), 1u) << "the refused call never reached the host controller";
}

TEST_F(TwoServicesItest, A20MegabyteFileGoesBothWaysWholeAndACutShortDownloadFails) {
  host_ = device("register", "Desk");
  client_ = device("login", "Laptop");
  auto delegate = std::make_shared<testing::FileHostDelegate>();
  host_->service->setHostDelegate(delegate);
  testing::expectWholeTransfersBothWays(*client_->service, *host_->service, host_->deviceId, *delegate);
}

}  // namespace
}  // namespace zv::app::bridge

// The services of a host and a client, each with its node in a network namespace of its own, signed in to the
// development server in a middle namespace that routes between them; the application's own sockets (REST calls,
// the signaling socket) stay in the middle. The client dials and connects directly; when its namespace loses its
// address the view buffers with the picture kept, and when the address comes back the rtnetlink path monitor
// (in the client's namespace) sees it, the session is rebuilt and the view reconnects. Over that session a 20 MB
// file goes both ways whole, and a download the host cuts short fails. When the host's own user stops a session
// (the tray menu's stop), the viewer ends it for good instead of reconnecting.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/bridge/lab_services_test_support.hpp"
#include "app/bridge/transfer_checks.hpp"
#include "app/platform/netpath/netlink_path_monitor.hpp"

namespace zv::app::bridge {
namespace {

using namespace std::chrono_literals;
using node::testing::LabNetwork;
using support::testing::eventually;
using testing::InNamespace;
using testing::LabDevice;

class RemoteSessionNetns : public ::testing::Test {
 protected:
  ~RemoteSessionNetns() override {
    host_.reset();
    client_.reset();
    support::testing::settle();
  }

  std::unique_ptr<LabDevice> device(const std::string& ns, const char* call, const char* name,
                                    std::shared_ptr<platform::NetworkPathMonitor> monitor = nullptr) {
    auto d = testing::makeLabDevice(lab_, http_, ns, call, name, [&](ZVCoreServiceEnvironment& environment) {
      if (monitor) environment.pathMonitor = std::move(monitor);
    });
    if (!d) {
      ADD_FAILURE() << d.error();
      return nullptr;
    }
    return std::move(*d);
  }

  LabNetwork lab_{{}};
  std::optional<InNamespace> middle_;
  QNetworkAccessManager http_;
  std::unique_ptr<LabDevice> host_;
  std::unique_ptr<LabDevice> client_;
};

TEST_F(RemoteSessionNetns, DialsBuffersThroughAnOutageReconnectsAndMovesAFileWhole) {
  const std::string failure = lab_.start();
  ASSERT_EQ(failure, "");
  middle_.emplace(lab_.middle_ns());
  ASSERT_EQ(middle_->failure(), "");
  host_ = device(lab_.host_ns(), "register", "书房的电脑");
  ASSERT_TRUE(host_);
  client_ = device(lab_.client_ns(), "login", "笔记本", std::make_shared<platform::NetlinkPathMonitor>());
  ASSERT_TRUE(client_);
  auto delegate = std::make_shared<testing::FileHostDelegate>();
  host_->service->setHostDelegate(delegate);
  ZVCoreService& client = *client_->service;

  const auto host = testing::onlineDevice(client, host_->deviceId);
  ASSERT_TRUE(host) << "the host is not listed online";

  client.connectToDevice(*host, 1, 60, false);
  ASSERT_TRUE(eventually([&] { return client_->logged(QString::fromUtf8("成功连入远程桌面「书房的电脑」")); }, 60s));
  EXPECT_EQ(client.clientSession.activeRouteLabel.get(), QString::fromUtf8("局域网 UDP 直连 (0 服务器负载)"));
  EXPECT_TRUE(client.clientSession.isRemoteDesktopPresented.get());

  // The client's namespace loses its only address: the path monitor sees no path and the view buffers.
  ASSERT_TRUE(lab_.set_client_address(false));
  ASSERT_TRUE(eventually([&] { return client.clientSession.isSessionBuffering.get(); }, 60s));
  EXPECT_TRUE(client.clientSession.isRemoteDesktopPresented.get()) << "the view stays";

  ASSERT_TRUE(lab_.set_client_address(true));
  ASSERT_TRUE(eventually([&] { return client_->logged(QString::fromUtf8("网络已恢复，已自动重连远程桌面「书房的电脑」")); },
                         120s))
      << client_->logText();
  const auto& texts = client_->bufferingTexts;
  EXPECT_NE(std::find(texts.begin(), texts.end(), QString::fromUtf8("网络已恢复，正在重新连接…")), texts.end());
  EXPECT_TRUE(eventually([&] { return !client.clientSession.isSessionBuffering.get(); }));
  const auto cleared = client_->parts.pictures->log.entries();
  EXPECT_EQ(std::count(cleared.begin(), cleared.end(), "clear"), 0) << "the picture was kept";
  EXPECT_EQ(client.clientSession.activeRouteLabel.get(), QString::fromUtf8("局域网 UDP 直连 (0 服务器负载)"));

  testing::expectWholeTransfersBothWays(client, *host_->service, host_->deviceId, *delegate,
                                        QString::fromUtf8("书房的电脑"));
}

TEST_F(RemoteSessionNetns, TheHostsUserStopsTheSessionAndTheViewerEndsItForGood) {
  ASSERT_EQ(lab_.start(), "");
  middle_.emplace(lab_.middle_ns());
  ASSERT_EQ(middle_->failure(), "");
  host_ = device(lab_.host_ns(), "register", "书房的电脑");
  ASSERT_TRUE(host_);
  client_ = device(lab_.client_ns(), "login", "笔记本");
  ASSERT_TRUE(client_);
  host_->service->setHostDelegate(std::make_shared<testing::FileHostDelegate>());
  ZVCoreService& hostService = *host_->service;
  ZVCoreService& client = *client_->service;
  const auto host = testing::onlineDevice(client, host_->deviceId);
  ASSERT_TRUE(host) << "the host is not listed online";

  client.connectToDevice(*host, 1, 60, false);
  ASSERT_TRUE(eventually([&] { return client_->logged(QString::fromUtf8("成功连入远程桌面「书房的电脑」")); }, 60s));
  ASSERT_TRUE(eventually([&] { return hostService.hostSession.activeHostCaller.get().has_value(); }, 30s));

  hostService.stopHostSession(QStringLiteral("manual_stop"));
  EXPECT_TRUE(eventually([&] { return !hostService.hostSession.activeHostCaller.get().has_value(); }, 30s))
      << "the core reports the end it made, and the host's state is cleared" << host_->logText();
  ASSERT_TRUE(eventually([&] { return !client.clientSession.isRemoteDesktopPresented.get(); }, 30s))
      << client_->logText();
  EXPECT_TRUE(client_->logged(QString::fromUtf8("远程会话已断开: manual_stop"))) << client_->logText();
  EXPECT_FALSE(client.clientSession.isPerformingSeamlessReconnect) << "no reconnect to a host that stopped";
  EXPECT_FALSE(client.clientSession.isSessionBuffering.get());
  EXPECT_TRUE(client.clientSession.activeClientHostId.get().isEmpty());
}

}  // namespace
}  // namespace zv::app::bridge

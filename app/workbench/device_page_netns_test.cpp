// The device page of a client whose service is signed in, with a host's, to the development server; each node
// in a network namespace of its own, the server in the middle. The client's page lists the host online once the
// host's presence is registered, sees it busy while another viewer holds it (the host reports its status as its
// watchdog does), opens a session from the card's connect, and shows the host offline when it goes.
#include <chrono>
#include <memory>
#include <optional>

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include "app/bridge/lab_services_test_support.hpp"
#include "app/workbench/device_page_model.hpp"

namespace zv::app::workbench {
namespace {

using namespace std::chrono_literals;
using bridge::testing::InNamespace;
using bridge::testing::LabDevice;
using node::testing::LabNetwork;
using support::testing::eventually;

class DevicePageNetns : public ::testing::Test {
 protected:
  ~DevicePageNetns() override {
    page_.reset();
    other_.reset();
    host_.reset();
    client_.reset();
    support::testing::settle();
  }

  std::unique_ptr<LabDevice> device(const std::string& ns, const char* call, const char* name) {
    auto d = bridge::testing::makeLabDevice(lab_, http_, ns, call, name, [](bridge::ZVCoreServiceEnvironment&) {});
    if (!d) {
      ADD_FAILURE() << d.error();
      return nullptr;
    }
    return std::move(*d);
  }
  std::optional<DeviceCard> card(const QString& id) const {
    for (const DeviceCard& c : page_->computers().get()) {
      if (c.deviceId == id) return c;
    }
    return std::nullopt;
  }

  LabNetwork lab_{{}};
  std::optional<InNamespace> middle_;
  QNetworkAccessManager http_;
  std::unique_ptr<LabDevice> client_;
  std::unique_ptr<LabDevice> host_;
  std::unique_ptr<LabDevice> other_;
  support::Property<std::uint8_t> preset_{1};
  std::unique_ptr<DevicePageModel> page_;
};

TEST_F(DevicePageNetns, TheHostShowsOnlineBusyAndOfflineAndConnectOpensASession) {
  ASSERT_EQ(lab_.start(), "");
  middle_.emplace(lab_.middle_ns());
  ASSERT_EQ(middle_->failure(), "");
  client_ = device(lab_.client_ns(), "register", "笔记本");
  ASSERT_TRUE(client_);
  DevicePageEnvironment env;
  env.describeDevice = [] { return bridge::SavedPresenceSpec{QStringLiteral("笔记本"), 4, 2, "Debian 12", 1920, 1080}; };
  page_ = std::make_unique<DevicePageModel>(*client_->service, preset_, env);

  QElapsedTimer sincePresence;
  host_ = device(lab_.host_ns(), "login", "书房的电脑");
  ASSERT_TRUE(host_);
  sincePresence.start();
  const QString hostId = host_->deviceId;
  ASSERT_TRUE(eventually([&] { return card(hostId) && card(hostId)->isOnline; }, 30s));
  std::printf("[ figure ] the host's card online %lld ms after its presence was registered\n",
              static_cast<long long>(sincePresence.elapsed()));
  EXPECT_TRUE(card(hostId)->showsTools);
  EXPECT_EQ(card(hostId)->title, QStringLiteral("书房的电脑"));
  EXPECT_EQ(card(client_->deviceId)->tag, DeviceCard::Tag::local) << "the server's own entry, no second one";
  host_->service->setHostDelegate(std::make_shared<bridge::testing::FileHostDelegate>());

  // Another viewer holds the host.
  other_ = device(lab_.client_ns(), "login", "平板");
  ASSERT_TRUE(other_);
  const auto hostForOther = bridge::testing::onlineDevice(*other_->service, hostId);
  ASSERT_TRUE(hostForOther);
  other_->service->connectToDevice(*hostForOther, 1, 60, true);
  ASSERT_TRUE(eventually([&] { return host_->service->hostSession.activeHostCaller.get().has_value(); }, 60s))
      << other_->logText();
  // What the host's watchdog reports while it serves a session (it needs a display; this host has none).
  host_->service->notifyHostStats(1920, 1080, 30, 8000, false, false, false);
  EXPECT_TRUE(eventually([&] { return page_->device(hostId) && page_->device(hostId)->busy; }, 60s))
      << other_->logText();
  other_->service->disconnectClient();
  EXPECT_TRUE(eventually([&] { return page_->device(hostId) && !page_->device(hostId)->busy; }, 60s));

  // The card's connect opens a session.
  page_->connect(hostId, false);
  EXPECT_TRUE(client_->service->clientSession.isConnectingRemote.get() ||
              client_->service->clientSession.isRemoteDesktopPresented.get());
  ASSERT_TRUE(eventually([&] { return client_->service->clientSession.isRemoteDesktopPresented.get(); }, 60s))
      << client_->logText();
  client_->service->disconnectClient();

  // The host goes.
  host_.reset();
  EXPECT_TRUE(eventually([&] { return card(hostId) && card(hostId)->tag == DeviceCard::Tag::offline; }, 60s));
  EXPECT_FALSE(card(hostId)->showsTools);
}

}  // namespace
}  // namespace zv::app::workbench

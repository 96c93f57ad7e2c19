// The account services behind a real service, against the development server on loopback over ws:// and over
// wss:// with a test CA: a sign-in keeps presence on the signaling socket, a usage event of the core is stored by
// the server, the service's sign-out revokes the token there, a dropped socket comes back, a token revoked behind
// the socket's back signs out at the next upgrade, and a signaling socket refuses a server it does not trust.
#include "app/account/account_services.hpp"

#include <gtest/gtest.h>

#include "app/account/account_actions.hpp"
#include "app/bridge/test_support.hpp"
#include "app/support/testing.hpp"
#include "app/support/tls_settings.hpp"
#include "tools/devserver/server/store.hpp"
#include "tools/devserver/server/test_server.hpp"

namespace zv::app::account {
namespace {

using support::testing::await;
using support::testing::eventually;
using namespace std::chrono_literals;

class AccountServicesItest : public ::testing::TestWithParam<bool> {
 protected:
  AccountServicesItest()
      : dir_(devserver::testing::scratch_dir("app_account_services")),
        setup_(devserver::testing::loopback_server_setup(dir_, tls())) {
    setup_.options.email_verification = false;
    if (setup_.pki) {
      EXPECT_TRUE(setup_.pki->ok) << "the openssl tool made no test certificates";
      http_ = AccountHttpClient(support::loadCertificates(QString::fromStdString(setup_.pki->ca.string())));
    }
    server_.emplace(setup_.options);
    base_ = QString::fromStdString(setup_.base_url(server_->port()));
    services_ = std::make_unique<ZVAccountServices>(http_);
    service_ = std::make_unique<bridge::ZVCoreService>(parts_.environment());
    service_->preferences.serverURL.set(base_);
    service_->setAccountServices(services_.get());
    actions_ = std::make_unique<AccountActions>(*service_, http_);
  }
  ~AccountServicesItest() override {
    actions_.reset();
    service_.reset();
    support::testing::settle();
    server_.reset();
    std::filesystem::remove_all(dir_);
  }
  bool tls() const { return GetParam(); }
  bridge::ZVCoreService& svc() { return *service_; }

  void registerAccount(const QString& address) {
    svc().preferences.email.set(address);
    actions_->authenticate(true, "password1", "Desk", {}, presence_);
    ASSERT_TRUE(eventually([&] { return !svc().signIn.isBusyAuth.get(); }));
    ASSERT_EQ(svc().signIn.authError.get(), std::nullopt);
  }
  void signIn(const QString& address) {
    registerAccount(address);
    ASSERT_TRUE(eventually([&] { return svc().signaling.isSignalingConnected.get(); })) << "presence never came up";
  }
  int statusWithToken(const QString& token) {
    const HttpHeaders auth{{"Authorization", "Bearer " + token.toUtf8()}};
    const auto answer = await(http_.send("GET", QUrl(base_ + "/api/v1/user/voice-settings"), auth, {}, 10s));
    return answer ? answer->status : 0;
  }

  std::filesystem::path dir_;
  devserver::testing::LoopbackServerSetup setup_;
  std::optional<devserver::testing::RunningServer> server_;
  QString base_;
  AccountHttpClient http_;
  std::unique_ptr<ZVAccountServices> services_;
  bridge::testing::ServiceParts parts_;
  std::unique_ptr<bridge::ZVCoreService> service_;
  std::unique_ptr<AccountActions> actions_;
  bridge::SavedPresenceSpec presence_{"Desk", 4, 2, "Debian 12", 1920, 1080};
};

TEST_P(AccountServicesItest, UsageEventsReachTheServerAndTheSignOutRevokesTheToken) {
  signIn("ann@example.com");
  const QString token = svc().jwtToken().get();
  ASSERT_EQ(statusWithToken(token), 200);

  const std::string record = R"({"route":"p2p_lan","elapsed_ms":12})";
  bridge::ServiceTestAccess::engineEvent(*service_, true, ("rtc_analytics:" + record).c_str());
  const auto device = Uuid::parse(svc().localDeviceUUID().toStdString());
  ASSERT_TRUE(device);
  std::vector<std::string> stored;
  ASSERT_TRUE(eventually([&] {
    auto store = devserver::Store::open(setup_.options.db_path);
    auto bodies = store ? store->analytics_bodies(*device, "session") : Result<std::vector<std::string>>{};
    if (bodies) stored = *bodies;
    return !stored.empty();
  }));
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_TRUE(stored.front().find(R"("route":"p2p_lan")") != std::string::npos) << stored.front();

  svc().logout();
  EXPECT_TRUE(svc().jwtToken().get().isEmpty());
  EXPECT_TRUE(eventually([&] { return statusWithToken(token) == 401; })) << "the server still takes the token";
}

TEST_P(AccountServicesItest, ADroppedSocketComesBack) {
  signIn("bob@example.com");
  int drops = 0;
  svc().signaling.isSignalingConnected.observe(service_.get(), [&](const bool& up) { drops += up ? 0 : 1; });
  devserver::FaultHooks drop;
  drop.drop_after_frames = 1;
  server_->server().set_faults(drop);
  ASSERT_TRUE(eventually([&] { return drops > 0; })) << "the server never dropped the socket";
  server_->server().set_faults({});
  EXPECT_TRUE(eventually([&] { return svc().signaling.isSignalingConnected.get(); })) << "presence did not come back";
  EXPECT_FALSE(svc().jwtToken().get().isEmpty());
}

TEST_P(AccountServicesItest, ATokenRevokedBehindTheSocketSignsOutAtTheNextUpgrade) {
  signIn("cat@example.com");
  // Revoked elsewhere: the server closes the socket, and refuses the token at the upgrade that follows.
  const HttpHeaders auth{{"Authorization", "Bearer " + svc().jwtToken().get().toUtf8()}};
  ASSERT_EQ(await(http_.send("POST", QUrl(base_ + "/api/v1/auth/logout"), auth, {}, 10s))->status, 200);
  ASSERT_TRUE(eventually([&] { return svc().jwtToken().get().isEmpty(); }));
  EXPECT_EQ(svc().signIn.authError.get(), QString::fromUtf8("登录状态已过期，请重新登录"));
  EXPECT_EQ(svc().signaling.statusBanner.get(), QString::fromUtf8("登录已过期"));
  EXPECT_FALSE(svc().signaling.isSignalingConnected.get());
  EXPECT_TRUE(eventually([&] { return svc().signaling.presenceLoopTask.isFinished(); })) << "presence ends";
}

TEST_P(AccountServicesItest, AnUpgradeRefusedForAnotherReasonIsRetried) {
  signIn("dan@example.com");
  devserver::FaultHooks refuse;
  refuse.refuse_upgrade_status = 403;
  refuse.drop_after_frames = 1;
  server_->server().set_faults(refuse);
  ASSERT_TRUE(eventually([&] { return !svc().signaling.isSignalingConnected.get(); }));
  server_->server().set_faults({});
  EXPECT_TRUE(eventually([&] { return svc().signaling.isSignalingConnected.get(); }));
  EXPECT_FALSE(svc().jwtToken().get().isEmpty()) << "only a 401 signs out";
}

TEST_P(AccountServicesItest, ASignalingSocketRefusesAServerThisMachineDoesNotTrust) {
  if (!tls()) GTEST_SKIP() << "wss only";
  // The sign-in trusts the test CA; the signaling sockets do not.
  auto env = std::make_shared<PresenceEnvironment>(*PresenceEnvironment::standard(AccountHttpClient()));
  struct Counts {
    int opened = 0;
    int closed = 0;
  };
  // Shared: a socket may still report its end while the fixture goes.
  auto counts = std::make_shared<Counts>();
  env->makeSocket = [counts, make = env->makeSocket] {
    auto socket = make();
    QObject::connect(socket.get(), &platform::WebSocketTask::opened, [counts] { ++counts->opened; });
    QObject::connect(socket.get(), &platform::WebSocketTask::closed, [counts] { ++counts->closed; });
    return socket;
  };
  services_ = std::make_unique<ZVAccountServices>(http_, env);
  svc().setAccountServices(services_.get());
  registerAccount("eve@example.com");
  ASSERT_TRUE(eventually([&] { return counts->closed >= 2; })) << "presence never tried";
  EXPECT_EQ(counts->opened, 0);
  EXPECT_FALSE(svc().signaling.isSignalingConnected.get());
  EXPECT_FALSE(svc().jwtToken().get().isEmpty()) << "a refused handshake is no 401";
}

INSTANTIATE_TEST_SUITE_P(Transport, AccountServicesItest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Wss" : "Ws"; });

}  // namespace
}  // namespace zv::app::account

// The browser sign-in against the development server on loopback, with a fake browser that walks the server's
// sign-in page (address, mailed code, allow) and hands the callback address it is sent to back to the app (also
// through the relay between two starts of the program).
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include "app/account/account_actions.hpp"
#include "app/bridge/test_support.hpp"
#include "app/platform/url_scheme/instance_start.hpp"
#include "app/platform/url_scheme/local_socket_url_relay.hpp"
#include "app/support/testing.hpp"
#include "tools/devserver/server/test_server.hpp"

namespace zv::app::account {
namespace {

using support::testing::eventually;
using namespace std::chrono_literals;

bool hasDebugLog(const bridge::ZVCoreService& s, const QString& text) {
  const auto& logs = s.inbox.debugLogs.get();
  return std::any_of(logs.begin(), logs.end(), [&](const auto& e) { return e.message == text; });
}

class BrowserSignInItest : public ::testing::Test {
 protected:
  BrowserSignInItest() : dir_(devserver::testing::scratch_dir("app_account_browser")) {
    devserver::Options o;
    o.port = 0;
    o.db_path = (dir_ / "state.sqlite3").string();
    o.test_endpoints = true;
    server_.emplace(o);
    base_ = QString("http://127.0.0.1:%1").arg(server_->port());
    service_ = std::make_unique<bridge::ZVCoreService>(parts_.environment());
    service_->preferences.serverURL.set(base_);
    actions_ = std::make_unique<AccountActions>(*service_, AccountHttpClient());
    actions_->openURL = [this](const QUrl& url) {
      opened_ = url;
      tasks_.push_back(actions_->appleWebPollTask());
      return true;
    };
    actions_->bringAppToFront = [this] { ++raised_; };
  }
  ~BrowserSignInItest() override {
    // A poll the server still holds ends once the server is gone; nothing may wait past the test.
    tasks_.push_back(actions_->activeAuthTask());
    server_.reset();
    EXPECT_TRUE(eventually([&] {
      return std::all_of(tasks_.begin(), tasks_.end(), [](const auto& t) { return t.isFinished(); });
    }));
    actions_.reset();
    service_.reset();
    support::testing::settle();
    std::filesystem::remove_all(dir_);
  }
  bridge::ZVCoreService& svc() { return *service_; }

  // One GET of the fake browser: the status, and where it is sent on.
  std::pair<int, QString> get(const QString& address) {
    QNetworkRequest request{QUrl(address)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(browser_.get(request));
    EXPECT_TRUE(eventually([&] { return reply->isFinished(); }));
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
            QString::fromUtf8(reply->rawHeader("Location"))};
  }
  // The person at the browser signs in on the opened page; returns the callback address.
  QString signInAtTheBrowser(const QString& email) {
    EXPECT_TRUE(eventually([&] { return opened_.isValid(); })) << "the page was never opened";
    const QString page = opened_.toString();
    const QString address = QString::fromUtf8(QUrl::toPercentEncoding(email));
    EXPECT_EQ(get(page + "&decision=send_code&email=" + address).first, 200);
    QNetworkRequest request{QUrl(base_ + "/test/registration-code?email=" + address)};
    std::unique_ptr<QNetworkReply> reply(browser_.get(request));
    EXPECT_TRUE(eventually([&] { return reply->isFinished(); }));
    const auto parsed = support::json::parse(reply->readAll());
    const QString mailed = support::json::toQString(parsed->as_object().at("code").as_string());
    const auto [done, location] = get(page + "&decision=allow&email=" + address + "&code=" + mailed);
    EXPECT_EQ(done, 302);
    return location;
  }

  std::filesystem::path dir_;
  std::optional<devserver::testing::RunningServer> server_;
  QString base_;
  QNetworkAccessManager browser_;
  bridge::testing::ServiceParts parts_;
  std::unique_ptr<bridge::ZVCoreService> service_;
  std::unique_ptr<AccountActions> actions_;
  QUrl opened_;
  int raised_ = 0;  // calls of bringAppToFront
  std::vector<support::TaskHandle> tasks_;  // every poll and exchange the test started
  bridge::SavedPresenceSpec presence_{"Desk", 4, 2, "Debian 12", 1920, 1080};
};

TEST_F(BrowserSignInItest, SignsInByPolling) {
  actions_->authenticateWithAppleWeb(presence_);
  EXPECT_TRUE(svc().signIn.isBusyAuth.get());
  signInAtTheBrowser("web@example.com");
  ASSERT_TRUE(eventually([&] { return !svc().signIn.isBusyAuth.get(); }));
  EXPECT_EQ(svc().signIn.authError.get(), std::nullopt);
  EXPECT_EQ(svc().preferences.email.get(), "web@example.com");
  EXPECT_FALSE(svc().jwtToken().get().isEmpty());
  EXPECT_TRUE(hasDebugLog(svc(), QString::fromUtf8("已自动同步 Apple 授权结果，正在进入主页")));
  EXPECT_EQ(raised_, 1) << "the signed-in window comes to the front";
}

TEST_F(BrowserSignInItest, SignsInByTheCallbackOfItsOwnAttemptOnly) {
  actions_->authenticateWithAppleWeb(presence_);
  ASSERT_TRUE(eventually([&] { return opened_.isValid(); }));
  const QString state = actions_->pendingAppleWebAuthState();
  ASSERT_EQ(state.size(), 64);

  // A callback that does not carry this attempt's state is refused and changes nothing.
  for (const QString& forged : {QString("zvremote://auth/apple?code=abc&state=other"),
                                QString("zvremote://auth/apple?code=abc"),
                                QString("ZVREMOTE://AUTH/apple-x?error=boom&state=" + state.left(10))}) {
    actions_->handleIncomingAppleAuthURL(QUrl(forged));
    EXPECT_TRUE(svc().signIn.isBusyAuth.get()) << forged.toStdString();
    EXPECT_EQ(svc().signIn.authError.get(), std::nullopt) << forged.toStdString();
    EXPECT_FALSE(actions_->appleWebPollTask().isFinished()) << "polling goes on";
    EXPECT_EQ(actions_->pendingAppleWebAuthState(), state);
  }
  EXPECT_EQ(raised_, 3) << "every callback brings the window to the front";
  actions_->handleIncomingAppleAuthURL(QUrl("https://auth/apple?code=abc&state=" + state));
  EXPECT_EQ(actions_->pendingAppleWebAuthState(), state) << "another scheme is no callback";
  EXPECT_EQ(raised_, 3) << "nor does it raise the window";

  // The page's own callback, which the desktop hands to a second start of the program, and that start to the
  // running instance: the code is exchanged (unless the poll saw the outcome first).
  const QString callback = signInAtTheBrowser("cb@example.com");
  ASSERT_TRUE(callback.startsWith("zvremote://auth/apple?code=")) << callback.toStdString();
  EXPECT_EQ(QUrlQuery(QUrl(callback)).queryItemValue("state"), state);
  const QString relayDir = QString::fromStdString((dir_ / "runtime").string());
  platform::LocalSocketUrlRelay running(relayDir);
  ASSERT_EQ(running.listen(), platform::UrlRelay::Claim::listening);
  QObject::connect(&running, &platform::UrlRelay::urlReceived, actions_.get(),
                   &AccountActions::handleIncomingAppleAuthURL);
  platform::LocalSocketUrlRelay secondStart(relayDir);
  ASSERT_EQ(support::testing::await(platform::startInstance(secondStart, {QUrl(callback)})),
            platform::InstanceStart::handedOver);
  ASSERT_TRUE(eventually([&] { return actions_->pendingAppleWebAuthState().isEmpty(); }));
  tasks_.push_back(actions_->activeAuthTask());
  ASSERT_TRUE(eventually([&] { return !svc().signIn.isBusyAuth.get(); }));
  EXPECT_EQ(svc().signIn.authError.get(), std::nullopt);
  EXPECT_EQ(svc().preferences.email.get(), "cb@example.com");
  EXPECT_FALSE(svc().jwtToken().get().isEmpty());
}

TEST_F(BrowserSignInItest, ACallbackStopsThePollAndARefusedCodeIsReported) {
  actions_->authenticateWithAppleWeb(presence_);
  ASSERT_TRUE(eventually([&] { return opened_.isValid(); }));
  const support::TaskHandle poll = actions_->appleWebPollTask();
  actions_->handleIncomingAppleAuthURL(QUrl("zvremote://auth/apple?code=bogus&state=" + actions_->pendingAppleWebAuthState()));
  EXPECT_TRUE(poll.isCancelled());
  EXPECT_TRUE(hasDebugLog(svc(), QString::fromUtf8("已获取 Apple 授权票据，正在完成账号登录")));
  ASSERT_TRUE(eventually([&] { return !svc().signIn.isBusyAuth.get(); }));
  EXPECT_TRUE(svc().jwtToken().get().isEmpty());
  EXPECT_TRUE(svc().signIn.authError.get().has_value());
  const auto& logs = svc().inbox.debugLogs.get();
  EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [](const auto& e) {
    return e.message.startsWith(QString::fromUtf8("Apple ID 换取登录态失败: "));
  }));
}

TEST_F(BrowserSignInItest, ACancelAtThePageEndsTheAttemptWithoutAnError) {
  actions_->authenticateWithAppleWeb(presence_);
  ASSERT_TRUE(eventually([&] { return opened_.isValid(); }));
  const auto [status, location] = get(opened_.toString() + "&decision=cancel");
  EXPECT_EQ(status, 302);
  actions_->handleIncomingAppleAuthURL(QUrl(location));
  ASSERT_TRUE(eventually([&] { return !svc().signIn.isBusyAuth.get(); }));
  EXPECT_EQ(svc().signIn.authError.get(), std::nullopt);
  EXPECT_TRUE(hasDebugLog(svc(), QString::fromUtf8("用户取消了 Apple ID 授权")));
}

TEST_F(BrowserSignInItest, ABrowserThatDoesNotOpenStopsThePoll) {
  actions_->openURL = [](const QUrl&) { return false; };
  actions_->authenticateWithAppleWeb(presence_);
  ASSERT_TRUE(eventually([&] { return !svc().signIn.isBusyAuth.get(); }));
  EXPECT_EQ(svc().signIn.authError.get(), QString::fromUtf8("无法打开系统浏览器，请检查默认浏览器设置后重试"));
  EXPECT_TRUE(actions_->appleWebPollTask().isFinished());
  EXPECT_TRUE(actions_->pendingAppleWebAuthState().isEmpty());
}

}  // namespace
}  // namespace zv::app::account

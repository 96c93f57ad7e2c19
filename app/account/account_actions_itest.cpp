// The account actions against the development server on loopback, once over http and once over https with a
// test CA: a registration code and its cooldown, registration, 409 turning into a login, wrong passwords up to
// the lockout, renaming and removing a device, and the sign-out call.
#include "app/account/account_actions.hpp"

#include <QUuid>

#include <gtest/gtest.h>

#include "app/account/user_error_texts.hpp"
#include "app/bridge/server_address.hpp"
#include "app/bridge/test_support.hpp"
#include "app/support/testing.hpp"
#include "app/support/tls_settings.hpp"
#include "app/voice/voice_input_error.hpp"
#include "app/voice/voice_texts.hpp"
#include "tools/devserver/server/test_server.hpp"

namespace zv::app::account {
namespace {

using support::testing::await;
using support::testing::eventually;
using namespace std::chrono_literals;

bool hasLog(const bridge::ZVCoreService& s, const QString& text) {
  const auto& logs = s.inbox.debugLogs.get();
  return std::any_of(logs.begin(), logs.end(), [&](const auto& e) { return e.message == text; });
}

class AccountActionsItest : public ::testing::TestWithParam<bool> {
 protected:
  AccountActionsItest() : dir_(devserver::testing::scratch_dir("app_account")) {
    auto setup = devserver::testing::loopback_server_setup(dir_, tls());
    if (setup.pki) {
      EXPECT_TRUE(setup.pki->ok) << "the openssl tool made no test certificates";
      http_ = AccountHttpClient(support::loadCertificates(QString::fromStdString(setup.pki->ca.string())));
    }
    server_.emplace(setup.options);
    base_ = QString::fromStdString(setup.base_url(server_->port()));
    service_ = std::make_unique<bridge::ZVCoreService>(parts_.environment());
    service_->preferences.serverURL.set(base_ + "/");
    actions_ = std::make_unique<AccountActions>(*service_, http_);
  }
  ~AccountActionsItest() override {
    actions_.reset();
    service_.reset();
    support::testing::settle();
    server_.reset();
    std::filesystem::remove_all(dir_);
  }
  bool tls() const { return GetParam(); }
  bridge::ZVCoreService& svc() { return *service_; }

  QString liveCode(const QString& address) {
    const auto answer = await(http_.send("GET", QUrl(base_ + "/test/registration-code?email=" + address), {}, {}, 10s));
    if (!answer || answer->status != 200) return {};
    const auto code = support::json::parse(answer->body);
    return support::json::toQString(code->as_object().at("code").as_string());
  }
  // Sends a code to address, waits for it and registers with it.
  void registerAccount(const QString& address, const QString& password) {
    svc().preferences.email.set(address);
    actions_->sendRegisterVerificationCode();
    ASSERT_TRUE(eventually([&] { return !svc().signIn.isSendingRegisterCode.get(); }));
    ASSERT_EQ(svc().signIn.authError.get(), std::nullopt);
    actions_->authenticate(true, password, " ", liveCode(address), presence_);
    ASSERT_TRUE(eventually([&] { return !svc().signIn.isBusyAuth.get(); }));
  }
  void login(const QString& password) {
    actions_->authenticate(false, password, {}, {}, presence_);
    ASSERT_TRUE(eventually([&] { return !svc().signIn.isBusyAuth.get(); }));
  }

  std::filesystem::path dir_;
  std::optional<devserver::testing::RunningServer> server_;
  QString base_;
  AccountHttpClient http_;
  bridge::testing::ServiceParts parts_;
  std::unique_ptr<bridge::ZVCoreService> service_;
  std::unique_ptr<AccountActions> actions_;
  bridge::SavedPresenceSpec presence_{"Desk", 4, 2, "Debian 12", 1920, 1080};
};

TEST_P(AccountActionsItest, RegistersWithAMailedCodeAndSignsIn) {
  svc().preferences.email.set(" ab@c ");
  actions_->sendRegisterVerificationCode();
  EXPECT_EQ(svc().signIn.authError.get(), QString::fromUtf8("请输入有效的邮箱地址")) << "four characters after trimming";

  registerAccount("ann@example.com", "password1");
  EXPECT_EQ(svc().signIn.registerCodeCooldown.get(), 0) << "a sign-in ends the cooldown";
  EXPECT_EQ(svc().signIn.authError.get(), std::nullopt);
  EXPECT_FALSE(svc().jwtToken().get().isEmpty());
  EXPECT_EQ(svc().preferences.email.get(), "ann@example.com");
  EXPECT_EQ(svc().preferences.displayName.get(), "Desk") << "a blank display name registers the device's name";
  EXPECT_EQ(svc().localDeviceUUID(), svc().hardwareDeviceUUID());
  EXPECT_EQ(parts_.settings.value("zv.macos.activeDeviceUUID").toString(), svc().hardwareDeviceUUID());
  EXPECT_EQ(parts_.settings.value("zv.email").toString(), "ann@example.com");
  EXPECT_FALSE(hasLog(svc(), QString::fromUtf8("默认域名受限，已自动切换备用直连通道完成认证")))
      << "the trailing slash of the server address is not a fallback";
}

TEST_P(AccountActionsItest, ACodeIsNotAskedForAgainDuringItsCooldown) {
  svc().preferences.email.set("bob@example.com");
  actions_->sendRegisterVerificationCode();
  ASSERT_TRUE(eventually([&] { return !svc().signIn.isSendingRegisterCode.get(); }));
  EXPECT_EQ(svc().signIn.registerCodeNotice.get(), QString::fromUtf8("验证码已发送至 bob@example.com，10 分钟内有效"));
  const int cooldown = svc().signIn.registerCodeCooldown.get();
  EXPECT_GE(cooldown, 30);
  actions_->sendRegisterVerificationCode();
  EXPECT_FALSE(svc().signIn.isSendingRegisterCode.get()) << "nothing is sent while the cooldown runs";
  EXPECT_TRUE(eventually([&] { return svc().signIn.registerCodeCooldown.get() < cooldown; }, 10s)) << "it counts down";

  // Asked again anyway, the server refuses and its retry-after becomes the cooldown.
  actions_->startRegisterCodeCooldown(0);
  actions_->sendRegisterVerificationCode();
  ASSERT_TRUE(eventually([&] { return !svc().signIn.isSendingRegisterCode.get(); }));
  EXPECT_GT(svc().signIn.registerCodeCooldown.get(), 0);
  EXPECT_EQ(svc().signIn.authError.get(), QString::fromUtf8("请求过于频繁或密码连续输错次数过多，请稍后再试"));
  EXPECT_EQ(svc().signIn.registerCodeNotice.get(), std::nullopt);
}

TEST_P(AccountActionsItest, RegisteringAKnownAddressLogsInWithTheRightPasswordOnly) {
  registerAccount("cat@example.com", "password1");
  const QString firstToken = svc().jwtToken().get();

  actions_->authenticate(true, "password1", "Cat", "000000", presence_);
  ASSERT_TRUE(eventually([&] { return !svc().signIn.isBusyAuth.get(); }));
  EXPECT_EQ(svc().signIn.authError.get(), std::nullopt);
  EXPECT_TRUE(hasLog(svc(), QString::fromUtf8("该邮箱已注册，密码校验通过，已自动登录并绑定本机")));
  EXPECT_NE(svc().jwtToken().get(), firstToken);

  const QString signedIn = svc().jwtToken().get();
  actions_->authenticate(true, "wrong-password", "Cat", "000000", presence_);
  ASSERT_TRUE(eventually([&] { return !svc().signIn.isBusyAuth.get(); }));
  EXPECT_EQ(svc().signIn.authError.get(), QString::fromUtf8("该邮箱已注册，请切换到「账号登录」输入对应密码"));
  EXPECT_EQ(svc().jwtToken().get(), signedIn) << "a failed sign-in leaves the session as it was";
}

TEST_P(AccountActionsItest, WrongPasswordsAreToldApartFromTheLockout) {
  registerAccount("dan@example.com", "password1");
  login("wrong-password");
  EXPECT_EQ(svc().signIn.authError.get(), QString::fromUtf8("账号或密码不正确，请核对后重试"));
  for (int i = 0; i < 10 && svc().signIn.authError.get() == QString::fromUtf8("账号或密码不正确，请核对后重试"); ++i) {
    login("wrong-password");
  }
  EXPECT_EQ(svc().signIn.authError.get(), QString::fromUtf8("请求过于频繁或密码连续输错次数过多，请稍后再试"));
  login("password1");
  EXPECT_EQ(svc().signIn.authError.get(), QString::fromUtf8("请求过于频繁或密码连续输错次数过多，请稍后再试"))
      << "the lockout holds for the right password too";
}

TEST_P(AccountActionsItest, ResettingDropsTheLateAnswer) {
  registerAccount("eve@example.com", "password1");
  const QString token = svc().jwtToken().get();
  actions_->authenticate(false, "password1", {}, {}, presence_);
  const support::TaskHandle running = actions_->activeAuthTask();
  actions_->resetAuthState();
  EXPECT_FALSE(svc().signIn.isBusyAuth.get());
  ASSERT_TRUE(eventually([&] { return running.isFinished(); }));
  EXPECT_EQ(svc().jwtToken().get(), token) << "the answer of the abandoned login is dropped";
  EXPECT_FALSE(svc().signIn.isBusyAuth.get());
}

TEST_P(AccountActionsItest, RenamesAndRemovesADeviceOfTheAccount) {
  registerAccount("fay@example.com", "password1");
  // A second device of the account signs in on its own.
  const QString other = QUuid::createUuid().toString(QUuid::WithoutBraces);
  const QByteArray body = QString(R"({"email":"fay@example.com","password":"password1","device_id":"%1"})").arg(other).toUtf8();
  ASSERT_EQ(await(http_.send("POST", QUrl(base_ + "/api/v1/auth/login"), {{"Content-Type", "application/json"}}, body, 10s))
                ->status,
            200);
  bridge::RemoteDeviceModel listed;
  listed.device_id = other;
  listed.device_name = "Old";
  svc().directory.devices.set({listed});
  svc().directory.deviceSnapshots.update([&](auto& pictures) { pictures[other] = "jpeg"; });

  auto renamed = await(actions_->renameRemoteDevice(other, "  Laptop "));
  ASSERT_TRUE(renamed.has_value()) << friendlyUserError(renamed.error()).toStdString();
  EXPECT_EQ(svc().directory.devices.get().front().device_name, "Laptop");
  EXPECT_EQ(svc().directory.deviceAliases().get().at(other), "Laptop");

  auto removed = await(actions_->deleteRemoteDevice(other));
  ASSERT_TRUE(removed.has_value());
  EXPECT_TRUE(svc().directory.devices.get().empty());
  EXPECT_FALSE(svc().directory.deviceAliases().get().contains(other));
  EXPECT_FALSE(svc().directory.deviceSnapshots.get().contains(other));
  ASSERT_FALSE(svc().inbox.notifications.get().empty());
  EXPECT_EQ(svc().inbox.notifications.get().front().detail,
            QString::fromUtf8("设备「Laptop」已从当前账号移除并强制下线"));

  EXPECT_TRUE(await(actions_->deleteRemoteDevice(other)).has_value()) << "already gone (404) counts as removed";
  EXPECT_EQ(svc().inbox.notifications.get().front().detail,
            QString::fromUtf8("设备「%1」已从当前账号移除并强制下线").arg(other));

  for (const char* bad : {"../auth/logout", "not-a-uuid", ""}) {
    const auto refused = await(actions_->deleteRemoteDevice(bad));
    ASSERT_FALSE(refused.has_value()) << bad;
    EXPECT_FALSE(await(actions_->renameRemoteDevice(bad, "x")).has_value()) << bad;
  }
}

TEST_P(AccountActionsItest, AfterTheSignOutCallTheTokenIsRefused) {
  registerAccount("gus@example.com", "password1");
  const QString token = svc().jwtToken().get();
  await(AccountActions::postLogout(http_, bridge::authBaseURLCandidates(base_), token, svc().localDeviceUUID()));
  const QString someDevice = QUuid::createUuid().toString(QUuid::WithoutBraces);
  const auto refused = await(actions_->deleteRemoteDevice(someDevice));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(std::get<ServerRefusal>(refused.error()).status, 401);
  bridge::RemoteDeviceModel listed;
  listed.device_id = someDevice;
  listed.device_name = "Old";
  svc().directory.devices.set({listed});
  EXPECT_FALSE(await(actions_->renameRemoteDevice(someDevice, "x")).has_value()) << "a refused rename is reported";
  EXPECT_EQ(svc().directory.devices.get().front().device_name, "Old") << "the refused name goes";
  EXPECT_FALSE(svc().directory.deviceAliases().get().contains(someDevice));

  svc().setJwtToken(QString());
  const auto signedOut = await(actions_->deleteRemoteDevice(someDevice));
  ASSERT_FALSE(signedOut.has_value());
  const auto& e = std::get<ServerRefusal>(signedOut.error());
  EXPECT_EQ(e.status, 401);
  EXPECT_EQ(e.message, QString::fromUtf8("登录状态已失效，请重新登录"));
  EXPECT_TRUE(await(actions_->renameRemoteDevice(someDevice, "Local")).has_value()) << "signed out: local only";
}

TEST_P(AccountActionsItest, VoiceSettingsAreStoredHereAndOnTheAccount) {
  registerAccount("ivy@example.com", "password1");
  const std::pair<QString, QString> item{"com.torvik.zvremote.voice", "qwen-voice-api-key"};
  const auto onServer = [&] {
    const HttpHeaders auth{{"Authorization", "Bearer " + svc().jwtToken().get().toUtf8()}};
    const auto answer = await(http_.send("GET", QUrl(base_ + "/api/v1/user/voice-settings"), auth, {}, 10s));
    return answer && answer->status == 200 ? support::json::serialize(*support::json::parse(answer->body)) : "";
  };
  bridge::RemoteDeviceModel online;
  online.device_id = QUuid::createUuid().toString(QUuid::WithoutBraces);
  online.online = true;
  svc().directory.devices.set({online});

  using Kind = voice::VoiceSyncOutcome::Kind;
  auto saved = await(actions_->saveAndSyncVoiceSettings(QString(" sk-1 "), false, "  ", " qwen "));
  EXPECT_EQ(saved, voice::VoiceSyncOutcome::syncedOver(tls()));
  EXPECT_EQ(parts_.keychain.items.at(item), "sk-1");
  EXPECT_TRUE(svc().signIn.hasConfiguredVoiceKey.get());
  EXPECT_EQ(parts_.settings.value("zv.voice.customModel").toString(), "qwen");
  EXPECT_TRUE(hasLog(svc(), voice::texts::syncLogLine(false, tls())));
  EXPECT_EQ(hasLog(svc(), QString::fromUtf8("千问语音密钥已加密同步至云端")), tls()) << "encrypted only over TLS";
  const QByteArray stored = onServer();
  EXPECT_TRUE(stored.contains(R"("has_key":true)")) << stored.constData();
  EXPECT_TRUE(stored.contains(R"("endpoint":"")")) << stored.constData();

  saved = await(actions_->saveAndSyncVoiceSettings(std::nullopt, true, "", ""));
  EXPECT_EQ(saved.kind, Kind::synced);
  EXPECT_FALSE(parts_.keychain.items.contains(item));
  EXPECT_FALSE(svc().signIn.hasConfiguredVoiceKey.get());
  EXPECT_TRUE(onServer().contains(R"("has_key":false)"));

  // A key the keychain refuses fails on its own account: nothing else changes, nothing is sent.
  ASSERT_EQ(await(actions_->saveAndSyncVoiceSettings(QString("sk-2"), false, "", "")).kind, Kind::synced);
  parts_.keychain.unavailable = true;
  saved = await(actions_->saveAndSyncVoiceSettings(QString("sk-3"), false, "", "other"));
  EXPECT_EQ(saved, voice::VoiceSyncOutcome::failedWith(voice::errorDescription(voice::ZVVoiceInputError::keyStorage)));
  EXPECT_TRUE(parts_.settings.value("zv.voice.customModel").toString().isEmpty()) << "nothing else changed";
  parts_.keychain.unavailable = false;
  EXPECT_EQ(parts_.keychain.items.at(item), "sk-2") << "the old key is kept";

  // The server's refusal is shown in its own words; the local step has happened.
  saved = await(actions_->saveAndSyncVoiceSettings(std::nullopt, false, "", QString(129, 'm')));
  EXPECT_EQ(saved, voice::VoiceSyncOutcome::failedWith("model is too long"));
  EXPECT_EQ(parts_.settings.value("zv.voice.customModel").toString(), QString(129, 'm'));

  // No server answers: saved here only, and that is said.
  const QString server = svc().preferences.serverURL.get();
  svc().preferences.serverURL.set(QString("%1://127.0.0.1:9").arg(tls() ? "https" : "http"));
  EXPECT_EQ(await(actions_->saveAndSyncVoiceSettings(QString("sk-4"), false, "", "")),
            voice::VoiceSyncOutcome::savedHere(false));
  EXPECT_EQ(parts_.keychain.items.at(item), "sk-4");
  svc().preferences.serverURL.set(server);

  // A revoked token is refused with an error record; signed out, the settings stay here.
  await(AccountActions::postLogout(http_, bridge::authBaseURLCandidates(base_), svc().jwtToken().get(),
                                   svc().localDeviceUUID()));
  EXPECT_EQ(await(actions_->saveAndSyncVoiceSettings(QString("sk-5"), false, "", "")).kind, Kind::failed);
  svc().setJwtToken(QString());
  EXPECT_EQ(await(actions_->saveAndSyncVoiceSettings(QString("sk-6"), false, "", "")),
            voice::VoiceSyncOutcome::savedHere(true));
  EXPECT_EQ(parts_.keychain.items.at(item), "sk-6");
}

TEST_P(AccountActionsItest, AServerThisMachineDoesNotTrustIsRefused) {
  if (!tls()) GTEST_SKIP() << "https only";
  actions_ = std::make_unique<AccountActions>(*service_, AccountHttpClient());
  svc().preferences.email.set("hal@example.com");
  login("password1");
  EXPECT_EQ(svc().signIn.authError.get(), QString::fromUtf8("安全连接握手受阻，请检查系统时间或本地网络代理"));
}

INSTANTIATE_TEST_SUITE_P(Transport, AccountActionsItest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Https" : "Http"; });

}  // namespace
}  // namespace zv::app::account

// The https cases now and then leave allocations of OpenSSL, made for the TLS stacks (Qt's client and the
// in-process server) with no frame of ours on the stack, to the leak check at exit. Only this program lets
// OpenSSL's own allocations through; every other test program still checks them.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libcrypto.so\n"; }

// The service's start: settings restored with their defaults and migrations, the node configured in order, and a
// node that cannot be made.
#include <gmock/gmock.h>

#include "app/bridge/app_version.hpp"
#include "app/fake_core/service_fixture.hpp"

namespace zv::app::bridge::testing {
namespace {

using ::testing::ElementsAre;

class EngineStart : public ServiceFixture {};

TEST_F(EngineStart, ConfiguresTheNodeInOrder) {
  parts.settings.setValue("zv.allowHostControl", false);
  makeService();
  const auto all = fakecore::calls(node());
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0], "zv_node_set_host_enabled|0");
  EXPECT_EQ(all[1], "zv_node_set_app_version|" + ZVAppVersion::reportedString().toStdString());
  EXPECT_EQ(all[2], "zv_node_set_device_environment|Test Box|test,1|Test CPU|12.4|");
  const auto seed = all[3].substr(0, all[3].rfind('|'));
  EXPECT_TRUE(seed.starts_with("zv_node_set_identity_seed|"));
  EXPECT_TRUE(all[3].ends_with("|{}"));
  EXPECT_EQ(svc().inbox.debugLogs.get().back().message, QString::fromUtf8("ZVRemote 核心引擎初始化完成"));
}

TEST_F(EngineStart, RestoresTheServerAddress) {
  struct Case {
    std::optional<QString> stored;
    QString used;
    QString storedAfter;
  };
  const Case cases[] = {
      {std::nullopt, "https://zv.default.example", "https://zv.default.example"},
      {"   ", "https://zv.default.example", "https://zv.default.example"},
      {" https://mine.example ", "https://mine.example", " https://mine.example "},
      {"https://old.example", "https://zv.default.example", "https://zv.default.example"},
  };
  for (const auto& c : cases) {
    ServiceParts p;
    if (c.stored) p.settings.setValue("zv.serverURL", *c.stored);
    ZVCoreService s(p.environment());
    EXPECT_EQ(s.preferences.serverURL.get(), c.used);
    EXPECT_EQ(p.settings.value("zv.serverURL").toString(), c.storedAfter);
  }
}

TEST_F(EngineStart, MovesALegacyTokenIntoTheKeychain) {
  parts.settings.setValue("zv.jwtToken", "legacy-token");
  makeService();
  EXPECT_EQ(svc().jwtToken().get(), "legacy-token");
  EXPECT_FALSE(parts.settings.contains("zv.jwtToken"));
  EXPECT_EQ(svc().credentials().loadStoredAccessToken(), "legacy-token");
}

TEST_F(EngineStart, AKeychainTokenWinsAndTheLegacyKeyGoes) {
  CredentialStore(parts.keychain).storeAccessToken("kept");
  parts.settings.setValue("zv.jwtToken", "legacy");
  parts.settings.setValue("zv.macos.activeDeviceUUID", " CCCCCCCC-0000-4000-8000-000000000003 ");
  makeService();
  EXPECT_EQ(svc().jwtToken().get(), "kept");
  EXPECT_FALSE(parts.settings.contains("zv.jwtToken"));
  EXPECT_EQ(svc().localDeviceUUID(), "cccccccc-0000-4000-8000-000000000003");
}

TEST_F(EngineStart, WithoutATokenTheInstallationIdentifierIsUsed) {
  parts.settings.setValue("zv.macos.activeDeviceUUID", "cccccccc-0000-4000-8000-000000000003");
  makeService();
  EXPECT_EQ(svc().localDeviceUUID(), svc().hardwareDeviceUUID());
  EXPECT_EQ(parts.settings.value("zv.macos.deviceUUID").toString(), svc().hardwareDeviceUUID());
  EXPECT_EQ(svc().hardwareDeviceUUID().size(), 36);
}

TEST_F(EngineStart, RestoresTheOtherSettings) {
  parts.settings.setValue("zv.quickToolOrder", QStringList{"terminal", "no_such_tool", "terminal"});
  parts.settings.setValue("zv.deviceAliases", QVariantMap{{"a", "Desk"}, {"b", 7}});
  parts.settings.setValue("zv.ios.bgAutoDisconnectMinutes", -5);
  makeService();
  using K = ZVQuickToolKind;
  EXPECT_THAT(svc().preferences.quickToolOrder.get(),
              ElementsAre(K::terminal, K::terminal, K::fileTransfer, K::viewOnly, K::lockScreen, K::sleep, K::restart,
                          K::shutdown));
  EXPECT_TRUE(svc().directory.deviceAliases().get().empty());
  EXPECT_EQ(svc().preferences.backgroundAutoDisconnectMinutes.get(), 0);
}

TEST_F(EngineStart, RestoresTheQuickToolOrderOnlyFromAListOfTexts) {
  using K = ZVQuickToolKind;
  const std::vector<K> declared{K::fileTransfer, K::viewOnly, K::terminal, K::lockScreen,
                                K::sleep,        K::restart,  K::shutdown};
  const std::vector<K> byDefault{K::fileTransfer, K::viewOnly, K::terminal, K::restart,
                                 K::shutdown,     K::lockScreen, K::sleep};
  struct Case {
    const char* name;
    QVariant stored;
    std::vector<K> order;
  };
  const Case cases[] = {
      {"empty list", QVariantList{}, declared},
      // What an INI file gives back for a list of one.
      {"one text", QString("sleep"), {K::sleep, K::fileTransfer, K::viewOnly, K::terminal, K::lockScreen,
                                      K::restart, K::shutdown}},
      {"a number", 7, byDefault},
      {"a list with a number", QVariantList{"sleep", 7}, byDefault},
  };
  for (const Case& c : cases) {
    ServiceParts p;
    p.settings.setValue("zv.quickToolOrder", c.stored);
    ZVCoreService s(p.environment());
    EXPECT_EQ(s.preferences.quickToolOrder.get(), c.order) << c.name;
  }
}

TEST_F(EngineStart, DefaultsWithoutStoredSettings) {
  makeService(false);
  using K = ZVQuickToolKind;
  EXPECT_THAT(svc().preferences.quickToolOrder.get(),
              ElementsAre(K::fileTransfer, K::viewOnly, K::terminal, K::restart, K::shutdown, K::lockScreen, K::sleep));
  EXPECT_EQ(svc().preferences.backgroundAutoDisconnectMinutes.get(), 3);
  EXPECT_FALSE(svc().preferences.allowHostControl().get());  // not a desktop
  EXPECT_TRUE(parts.settings.contains("zv.ios.deviceUUID"));
}

TEST_F(EngineStart, KeptPropertiesWriteEveryAssignmentThroughAndTheRestoreWritesNothing) {
  parts.settings.setValue("zv.serverURL", " https://mine.example/ ");
  parts.settings.setValue("zv.email", " ann@example.com ");
  parts.settings.setValue("zv.ios.bgAutoDisconnectMinutes", -5);
  makeService();
  EXPECT_EQ(svc().preferences.serverURL.get(), "https://mine.example/");
  EXPECT_EQ(parts.settings.value("zv.serverURL").toString(), " https://mine.example/ ");
  EXPECT_EQ(svc().preferences.email.get(), " ann@example.com ");
  EXPECT_EQ(svc().preferences.backgroundAutoDisconnectMinutes.get(), 0);
  EXPECT_EQ(parts.settings.value("zv.ios.bgAutoDisconnectMinutes").toInt(), -5);

  svc().preferences.serverURL.set("https://mine.example/");
  EXPECT_EQ(parts.settings.value("zv.serverURL").toString(), "https://mine.example/") << "the same value is written";

  svc().preferences.serverURL.set("https://zv.example/");
  svc().preferences.email.set("bob@example.com");
  svc().preferences.displayName.set("Bob");
  svc().preferences.backgroundAutoDisconnectMinutes.set(-5);
  using K = ZVQuickToolKind;
  svc().preferences.quickToolOrder.set({K::sleep, K::terminal});
  EXPECT_EQ(parts.settings.value("zv.serverURL").toString(), "https://zv.example/");
  EXPECT_EQ(parts.settings.value("zv.email").toString(), "bob@example.com");
  EXPECT_EQ(parts.settings.value("zv.displayName").toString(), "Bob");
  EXPECT_EQ(parts.settings.value("zv.ios.bgAutoDisconnectMinutes").toInt(), -5) << "stored unclamped";
  EXPECT_EQ(parts.settings.value("zv.quickToolOrder").toStringList(), (QStringList{"sleep", "terminal"}));
}

TEST_F(EngineStart, PublishedStateStartsAsDocumented) {
  parts.keychain.items[{"com.torvik.zvremote.voice", "qwen-voice-api-key"}] = "sk-1";
  makeService();
  EXPECT_TRUE(svc().signIn.hasConfiguredVoiceKey.get());
  EXPECT_FALSE(svc().signIn.isBusyAuth.get());
  EXPECT_FALSE(svc().signIn.isSendingRegisterCode.get());
  EXPECT_EQ(svc().signIn.registerCodeCooldown.get(), 0);
  EXPECT_EQ(svc().signIn.registerCodeNotice.get(), std::nullopt);
  EXPECT_EQ(svc().clientSession.lastAutoDisconnectedHostId.get(), std::nullopt);
  EXPECT_EQ(svc().clientSession.lastAutoDisconnectedHostName.get(), std::nullopt);
  EXPECT_EQ(svc().clientSession.lastAutoDisconnectedMinutes.get(), 0);
  EXPECT_EQ(svc().clientSession.telemetry.get(), ClientTelemetry{});
  EXPECT_EQ(svc().clientSession.telemetry.get().width, 1920);
  EXPECT_EQ(svc().signaling.statusBanner.get(), QString::fromUtf8("未连接"));
  ServiceParts without;
  EXPECT_FALSE(ZVCoreService(without.environment()).signIn.hasConfiguredVoiceKey.get());
}

TEST_F(EngineStart, ANodeThatCannotBeMadeLeavesTheServiceWithoutOne) {
  fakecore::setCreateFails(true);
  makeService();
  fakecore::setCreateFails(false);
  EXPECT_EQ(svc().handle(), nullptr);
  EXPECT_EQ(svc().inbox.debugLogs.get().back().message, QString::fromUtf8("ZVRemote 核心引擎初始化完成"));
  // Everything that needs the node is skipped quietly; the local player is still muted.
  svc().sendMouseNorm(0.5, 0.5);
  svc().setAudioMuted(true, false);
  EXPECT_TRUE(parts.audio->isMuted());
  auto result = start(svc().callPeerRpcRaw(kHost, "diag.info", "{}", 8));
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ((*result)->error(), ZVPeerRpcError::disconnected());
}

TEST_F(EngineStart, DecodedPicturesGoToTheSinkAndEndTheBufferingDisplay) {
  makeService();
  parts.decoder->emitDecoded(nullptr);
  settle();
  EXPECT_EQ(parts.pictures->log.entries(), std::vector<std::string>{"submit"});
  svc().clientSession.isSessionBuffering.set(true);
  parts.decoder->emitDecoded(nullptr);  // no session: nothing awaits it
  settle();
  EXPECT_TRUE(svc().clientSession.isSessionBuffering.get());
  svc().clientSession.activeClientSessionId.set(QStringLiteral("s1"));
  svc().clientSession.sessionBufferingText.set(QStringLiteral("…"));
  parts.decoder->emitDecoded(nullptr);
  settle();
  EXPECT_FALSE(svc().clientSession.isSessionBuffering.get());
  EXPECT_TRUE(svc().clientSession.sessionBufferingText.get().isEmpty());
  // A failed recovery ends the same way; the picture is still the sink's.
  svc().clientSession.sessionRecoveryFailed.set(true);
  parts.decoder->emitDecoded(nullptr);
  settle();
  EXPECT_FALSE(svc().clientSession.sessionRecoveryFailed.get());
  EXPECT_EQ(parts.pictures->log.entries().size(), 4u);
  clearCalls();
  parts.decoder->emitNeedsKeyframe();
  EXPECT_EQ(calls("zv_client_request_keyframe").size(), 1u);
}

}  // namespace
}  // namespace zv::app::bridge::testing

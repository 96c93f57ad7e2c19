// The voice settings' model: what the view shows and enables (a table over the state), saving with the three
// outcomes of the synchronisation, the connection test through our loopback speech stand-in, and removal.
#include "app/voice/voice_settings_model.hpp"

#include <gtest/gtest.h>

#include "app/support/testing.hpp"
#include "app/voice/speech_stand_in_test_support.hpp"
#include "app/voice/voice_store_test_support.hpp"

namespace zv::app::voice {
namespace {

using support::testing::eventually;
using texts::SyncChannel;

TEST(VoiceSettingsLook, LabelsAndEnablingTable) {
  const struct {
    VoiceSettingsState state;
    const char* saveLabel;
    bool saveEnabled, removeVisible, removeEnabled, resetVisible;
  } cases[] = {
      {{false, SyncChannel::encrypted, "", "", "", false, false}, "保存并多端同步", false, false, false, false},
      {{false, SyncChannel::encrypted, "  \n", "", "", false, false}, "保存并多端同步", false, false, false, false},
      {{false, SyncChannel::encrypted, "sk-1", "", "", false, false}, "保存并多端同步", true, false, false, false},
      {{true, SyncChannel::encrypted, "", "", "", false, false}, "同步配置", true, true, true, false},
      {{true, SyncChannel::encrypted, " sk-2 ", "", "", false, false}, "保存并多端同步", true, true, true, false},
      {{true, SyncChannel::encrypted, "", " ", "", true, false}, "同步配置", false, true, false, true},
      {{true, SyncChannel::encrypted, "", "", "m", false, true}, "同步配置", false, true, false, true},
      {{false, SyncChannel::encrypted, "sk-1", "", "", true, false}, "保存并多端同步", false, false, false, false},
  };
  for (const auto& c : cases) {
    const VoiceSettingsLook look = lookOf(c.state);
    const std::string row = c.state.keyInput.toStdString() + "|" + std::to_string(c.state.hasKey);
    EXPECT_EQ(look.saveLabel, QString::fromUtf8(c.saveLabel)) << row;
    EXPECT_EQ(look.saveEnabled, c.saveEnabled) << row;
    EXPECT_EQ(look.testEnabled, c.saveEnabled) << row;
    EXPECT_EQ(look.removeVisible, c.removeVisible) << row;
    EXPECT_EQ(look.removeEnabled, c.removeEnabled) << row;
    EXPECT_EQ(look.resetVisible, c.resetVisible) << row;
  }
  // The header, the badge and the placeholder follow the saved key; the texts promise encryption only over TLS.
  const auto saved = lookOf({true, SyncChannel::encrypted, "", "", "", false, false});
  EXPECT_EQ(saved.caption, QString::fromUtf8("已配置 · 手机端与 Mac 端自动加密同步"));
  EXPECT_EQ(saved.badge, QString::fromUtf8("已就绪"));
  EXPECT_EQ(saved.keyPlaceholder, QString::fromUtf8("已保存密钥（输入新 Key 可直接替换并同步）"));
  EXPECT_TRUE(saved.footnote.contains(QString::fromUtf8("通过加密通道同步")));
  const auto none = lookOf({false, SyncChannel::encrypted, "", "", "", false, false});
  EXPECT_EQ(none.caption, QString::fromUtf8("未配置 · 填入一次后手机端与 Mac 端自动同步"));
  EXPECT_EQ(none.badge, QString::fromUtf8("待填写"));
  EXPECT_EQ(none.keyPlaceholder, QString::fromUtf8("粘贴阿里千问 API Key"));
  for (const SyncChannel channel : {SyncChannel::plainLoopback, SyncChannel::signedOut}) {
    EXPECT_FALSE(lookOf({true, channel, "", "", "", false, false}).caption.contains(QString::fromUtf8("加密同步"))) << int(channel);
    EXPECT_FALSE(texts::syncedText(false, channel).contains(QString::fromUtf8("加密同步"))) << int(channel);
  }
  EXPECT_TRUE(lookOf({true, SyncChannel::plainLoopback, "", "", "", false, false}).footnote.contains(QString::fromUtf8("不经加密")));
  EXPECT_EQ(syncChannel("", "https://a.example"), SyncChannel::signedOut);
  EXPECT_EQ(syncChannel("t", "https://a.example"), SyncChannel::encrypted);
  EXPECT_EQ(syncChannel("t", "http://127.0.0.1:8787"), SyncChannel::plainLoopback);
}

struct SettingsFixture : ::testing::Test, testing::SettingsBench {
  SettingsFixture() {
    vault.setCustomModel("qwen-x");
    model = std::make_unique<VoiceSettingsModel>(environment());
  }
  std::unique_ptr<VoiceSettingsModel> model;
};

TEST_F(SettingsFixture, StoredOverridesOpenTheAdvancedSection) {
  EXPECT_EQ(model->customModel.get(), "qwen-x");
  EXPECT_FALSE(model->showAdvanced.get());
  model->loadStoredOverrides();
  EXPECT_TRUE(model->showAdvanced.get());
  model->resetToDefaults();
  EXPECT_EQ(model->customModel.get(), "");
  EXPECT_EQ(vault.customModel(), "qwen-x") << "nothing is stored by resetting";
}

TEST_F(SettingsFixture, SavingReportsTheThreeOutcomes) {
  const struct {
    VoiceSyncOutcome outcome;
    const char* text;
    bool isError;
    bool keyFieldEmptied;
  } cases[] = {
      {VoiceSyncOutcome::syncedOver(true), "已保存并加密同步至当前账号所有在线设备。", false, true},
      {VoiceSyncOutcome::syncedOver(false), "已保存并同步至当前账号所有在线设备（本机 http 连接，未加密）。", false, true},
      {VoiceSyncOutcome::savedHere(true), "已保存到本机（未登录账号，未同步）。", false, true},
      {VoiceSyncOutcome::savedHere(false), "已保存到本机，但暂时无法连接服务器，未能同步至账号。", false, true},
      {VoiceSyncOutcome::failedWith("server says no"), "server says no", true, false},
  };
  for (const auto& c : cases) {
    outcome = c.outcome;
    model->keyInput.set("  sk-typed-key-1 ");
    model->saveAndSync();
    ASSERT_TRUE(eventually([&] { return !model->isSaving.get(); }));
    EXPECT_EQ(model->feedbackMessage.get(), QString::fromUtf8(c.text));
    EXPECT_EQ(model->feedbackIsError.get(), c.isError);
    EXPECT_EQ(model->keyInput.get().isEmpty(), c.keyFieldEmptied) << c.text;
    EXPECT_EQ(calls.back().key, QString("sk-typed-key-1"));
    EXPECT_FALSE(calls.back().clear);
  }
  // With a saved key and an empty field only the endpoint and model are synchronised.
  model->keyInput.set("");
  EXPECT_EQ(model->look.get().saveLabel, QString::fromUtf8("同步配置"));
  model->saveAndSync();
  ASSERT_TRUE(eventually([&] { return !model->isSaving.get(); }));
  EXPECT_EQ(calls.back().key, std::nullopt);
  EXPECT_EQ(calls.back().model, "qwen-x");
}

TEST_F(SettingsFixture, ChecksBeforeSavingAndRemovalThatChecksNothing) {
  model->keyInput.set("short");
  model->saveAndSync();
  EXPECT_EQ(model->feedbackMessage.get(), errorDescription(ZVVoiceInputError::invalidKey));
  EXPECT_TRUE(model->feedbackIsError.get());
  model->keyInput.set("sk-typed-key-1");
  model->customEndpoint.set("http://speech.example/v1");
  model->saveAndSync();
  EXPECT_EQ(model->feedbackMessage.get(), errorDescription(ZVVoiceInputError::invalidEndpoint));
  EXPECT_TRUE(calls.empty());
  EXPECT_FALSE(model->isSaving.get());

  hasKey.set(true);
  EXPECT_TRUE(model->look.get().removeVisible);
  model->requestRemove();
  EXPECT_TRUE(model->showRemoveConfirm.get());
  model->removeKey();
  ASSERT_TRUE(eventually([&] { return !model->isSaving.get(); }));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].clear);
  EXPECT_EQ(calls[0].endpoint, "http://speech.example/v1") << "removal does not check the endpoint";
  EXPECT_EQ(model->feedbackMessage.get(), QString::fromUtf8("已从本机及云端同步移除语音密钥。"));
  EXPECT_FALSE(model->look.get().removeVisible);
}

TEST_F(SettingsFixture, TheConnectionTestAgainstTheStandIn) {
  testing::SpeechStandIn standIn;
  model->customEndpoint.set(standIn.endpoint().toString());
  model->testConnection();
  EXPECT_EQ(model->feedbackMessage.get(), errorDescription(ZVVoiceInputError::missingKey)) << "no key at all";
  ASSERT_TRUE(vault.saveAPIKey("sk-stored-key-1").has_value());
  hasKey.set(true);
  model->testConnection();
  EXPECT_TRUE(model->isTesting.get());
  EXPECT_FALSE(model->look.get().saveEnabled);
  ASSERT_TRUE(eventually([&] { return !model->isTesting.get(); }));
  EXPECT_EQ(model->feedbackMessage.get(), QString::fromUtf8("千问语音识别连接正常！"));
  EXPECT_EQ(standIn.requests().back().headers.at("authorization"), "Bearer sk-stored-key-1");

  standIn.script([](const testing::StandInRequest&) { return testing::StandInAnswer{403, "{}"}; });
  model->keyInput.set(" sk-typed-key-2 ");
  model->testConnection();
  ASSERT_TRUE(eventually([&] { return !model->isTesting.get(); }));
  EXPECT_EQ(model->feedbackMessage.get(), errorDescription(ZVVoiceInputError::forbidden));
  EXPECT_TRUE(model->feedbackIsError.get());
  EXPECT_EQ(standIn.requests().back().headers.at("authorization"), "Bearer sk-typed-key-2");
  EXPECT_TRUE(calls.empty()) << "a test stores and syncs nothing";
}

}  // namespace
}  // namespace zv::app::voice

// The voice store over a keychain double and a scratch settings file: trimming, removal, replacement, a refused
// write that keeps the old key, and the overrides read back.
#include "app/voice/voice_vault.hpp"

#include <gtest/gtest.h>

#include "app/voice/voice_store_test_support.hpp"

namespace zv::app::voice {
namespace {

const std::pair<QString, QString> kItem{"com.torvik.zvremote.voice", "qwen-voice-api-key"};

struct VaultFixture : ::testing::Test, testing::VoiceStore {};

TEST_F(VaultFixture, KeysAreTrimmedReplacedAndRemoved) {
  EXPECT_EQ(vault.readAPIKey(), std::nullopt);
  ASSERT_TRUE(vault.saveAPIKey(" \nsk-first-key\t").has_value());
  EXPECT_EQ(keychain.items.at(kItem), "sk-first-key");
  EXPECT_EQ(vault.readAPIKey(), QString("sk-first-key"));
  ASSERT_TRUE(vault.saveAPIKey("sk-second-key").has_value());
  EXPECT_EQ(keychain.items.size(), 1u);
  EXPECT_EQ(vault.readAPIKey(), QString("sk-second-key"));
  ASSERT_TRUE(vault.saveAPIKey("   ").has_value()) << "a blank key removes, no failure";
  EXPECT_EQ(vault.readAPIKey(), std::nullopt);
  vault.deleteAPIKey();  // silent when already gone
  keychain.items[kItem] = "";
  EXPECT_EQ(vault.readAPIKey(), std::nullopt) << "an empty item is no key";
}

TEST_F(VaultFixture, ARefusedWriteKeepsTheOldKeyAndSaysSo) {
  ASSERT_TRUE(vault.saveAPIKey("sk-kept-key-1").has_value());
  keychain.unavailable = true;
  const auto saved = vault.saveAPIKey("sk-new-key-22");
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), VoiceError(ZVVoiceInputError::keyStorage));
  EXPECT_NE(errorDescription(ZVVoiceInputError::keyStorage), errorDescription(ZVVoiceInputError::invalidKey));
  keychain.unavailable = false;
  EXPECT_EQ(vault.readAPIKey(), QString("sk-kept-key-1"));
}

TEST_F(VaultFixture, OverridesAreTrimmedAndReadBack) {
  EXPECT_EQ(vault.customEndpoint(), "");
  EXPECT_EQ(vault.customModel(), "");
  vault.setCustomEndpoint("  https://speech.example/v1 \n");
  vault.setCustomModel(" qwen-x ");
  EXPECT_EQ(vault.customEndpoint(), "https://speech.example/v1");
  EXPECT_EQ(settings.value("zv.voice.customModel").toString(), "qwen-x");
  vault.setCustomEndpoint("   ");
  EXPECT_EQ(vault.customEndpoint(), "");
  EXPECT_TRUE(settings.contains("zv.voice.customEndpoint")) << "an empty override is stored, never removed";
}

}  // namespace
}  // namespace zv::app::voice

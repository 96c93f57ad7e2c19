// The voice key on the real Secret Service (gnome-keyring on a private session bus): stored, replaced, and kept
// when a replacement cannot be stored because the keyring went away.
#include "app/voice/voice_vault.hpp"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/platform/keychain/secret_service_keychain.hpp"
#include "app/platform/testing/secret_service_test_support.hpp"

namespace zv::app::voice {
namespace {

TEST(VoiceVaultOnTheSecretService, AReplacementThatCannotBeStoredKeepsTheOldKey) {
  auto& session = platform::testing::SecretServiceSession::shared();
  ASSERT_TRUE(session.ready());
  platform::SecretServiceKeychain keychain;
  bridge::CredentialStore credentials(keychain);
  QTemporaryDir dir;
  QSettings settings(dir.filePath("zvremote.ini"), QSettings::IniFormat);
  ZVQwenVoiceVault vault(credentials, settings);

  ASSERT_TRUE(vault.saveAPIKey(" sk-keyring-one ").has_value());
  ASSERT_TRUE(vault.saveAPIKey("sk-keyring-two").has_value());
  EXPECT_EQ(vault.readAPIKey(), QString("sk-keyring-two"));

  session.stopKeyring();
  EXPECT_EQ(vault.saveAPIKey("sk-keyring-three").error(), VoiceError(ZVVoiceInputError::keyStorage));
  EXPECT_EQ(vault.readAPIKey(), std::nullopt) << "an unreadable keychain looks like no key";
  session.startKeyring();
  ASSERT_TRUE(session.ready());
  EXPECT_EQ(vault.readAPIKey(), QString("sk-keyring-two"));
  vault.deleteAPIKey();
  EXPECT_EQ(vault.readAPIKey(), std::nullopt);
}

}  // namespace
}  // namespace zv::app::voice

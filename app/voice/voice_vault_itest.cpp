// The voice key on the real Secret Service (gnome-keyring on a private session bus): stored and replaced for the
// next start, and a start without the keyring neither reads a key nor takes one.
#include "app/voice/voice_vault.hpp"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/platform/keychain/secret_service_keychain.hpp"
#include "app/platform/testing/secret_service_test_support.hpp"
#include "app/support/testing.hpp"

namespace zv::app::voice {
namespace {

using support::testing::await;

class VoiceVaultOnTheSecretService : public ::testing::Test {
 protected:
  // A start: a keychain of its own, open, with the store's items loaded, and the vault over it.
  ZVQwenVoiceVault& start() {
    vault_.reset();
    credentials_.reset();
    keychain_.reset();
    keychain_ = std::make_unique<platform::SecretServiceKeychain>();
    keychain_->open();
    await(keychain_->load(bridge::CredentialStore::storedItems({})));
    credentials_ = std::make_unique<bridge::CredentialStore>(*keychain_);
    vault_ = std::make_unique<ZVQwenVoiceVault>(*credentials_, settings_);
    return *vault_;
  }
  // Waits until what was written reached the keyring.
  void flush() { await(keychain_->storeNow(QStringLiteral("com.example.zv-test"), QStringLiteral("flush"), "1")); }

 private:
  QTemporaryDir dir_;
  QSettings settings_{dir_.filePath("zvremote.ini"), QSettings::IniFormat};
  std::unique_ptr<platform::SecretServiceKeychain> keychain_;
  std::unique_ptr<bridge::CredentialStore> credentials_;
  std::unique_ptr<ZVQwenVoiceVault> vault_;
};

TEST_F(VoiceVaultOnTheSecretService, AKeyIsKeptForTheNextStartAndNoneIsTakenWithoutTheKeyring) {
  auto& session = platform::testing::SecretServiceSession::shared();
  ASSERT_TRUE(session.ready());
  ASSERT_TRUE(start().saveAPIKey(" sk-keyring-one ").has_value());
  flush();
  ZVQwenVoiceVault& second = start();
  EXPECT_EQ(second.readAPIKey(), QString("sk-keyring-one"));
  ASSERT_TRUE(second.saveAPIKey("sk-keyring-two").has_value());
  flush();

  session.stopKeyring();
  ZVQwenVoiceVault& without = start();
  EXPECT_EQ(without.readAPIKey(), std::nullopt) << "an unreadable keychain looks like no key";
  EXPECT_EQ(without.saveAPIKey("sk-keyring-three").error(), VoiceError(ZVVoiceInputError::keyStorage));
  session.startKeyring();
  ASSERT_TRUE(session.ready());
  ZVQwenVoiceVault& back = start();
  EXPECT_EQ(back.readAPIKey(), QString("sk-keyring-two"));
  back.deleteAPIKey();
  EXPECT_EQ(back.readAPIKey(), std::nullopt);
}

}  // namespace
}  // namespace zv::app::voice

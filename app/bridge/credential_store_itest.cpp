// The credential store over the real Secret Service (gnome-keyring on a private session bus): token, seeds and
// pins round trip, and a keychain that stops answering costs neither the token nor the identity.
#include "app/bridge/credential_store.hpp"

#include <gtest/gtest.h>

#include "app/platform/testing/secret_service_test_support.hpp"
#include "app/platform/keychain/secret_service_keychain.hpp"

namespace zv::app::bridge {
namespace {

TEST(CredentialStoreOnTheSecretService, RoundTripsAndSurvivesAnOutage) {
  auto& session = platform::testing::SecretServiceSession::shared();
  ASSERT_TRUE(session.ready());
  platform::SecretServiceKeychain keychain;
  CredentialStore store(keychain);

  ASSERT_TRUE(store.storeAccessToken(" token-1\n"));
  EXPECT_EQ(store.loadStoredAccessToken(), "token-1");
  const QString seedA = store.loadOrCreateIdentitySeed("AAAA-0001");
  const QString seedB = store.loadOrCreateIdentitySeed("bbbb-0002");
  ASSERT_EQ(QByteArray::fromBase64(seedA.toLatin1()).size(), 32);
  EXPECT_NE(seedA, seedB);
  EXPECT_EQ(store.loadOrCreateIdentitySeed("aaaa-0001"), seedA);
  EXPECT_TRUE(store.pinPeerKey("CCCC-0003", "pub-c"));
  EXPECT_EQ(store.loadPinnedPeerKeysJSON(), R"({"cccc-0003":"pub-c"})");

  session.stopKeyring();
  EXPECT_FALSE(store.storeAccessToken("token-2"));
  EXPECT_EQ(store.loadOrCreateIdentitySeed("aaaa-0001"), "") << "no new identity while the keychain is away";
  EXPECT_FALSE(store.pinPeerKey("dddd-0004", "pub-d"));

  session.startKeyring();
  ASSERT_TRUE(session.ready());
  EXPECT_EQ(store.loadStoredAccessToken(), "token-1");
  EXPECT_EQ(store.loadOrCreateIdentitySeed("aaaa-0001"), seedA);
  EXPECT_EQ(store.loadPinnedPeerKeysJSON(), R"({"cccc-0003":"pub-c"})");
  ASSERT_TRUE(store.storeAccessToken(""));
  EXPECT_EQ(store.loadStoredAccessToken(), "");
}

}  // namespace
}  // namespace zv::app::bridge

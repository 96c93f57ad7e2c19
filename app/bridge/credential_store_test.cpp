// The rules of the stored token, seeds and pins, over the keychain double; the same store against the real
// Secret Service is in credential_store_itest.cpp.
#include "app/bridge/credential_store.hpp"

#include <gtest/gtest.h>

#include "app/platform/keychain/fake_keychain.hpp"
#include "app/support/testing.hpp"

namespace zv::app::bridge {
namespace {

using support::testing::await;

const QString kIdentity = QStringLiteral("com.torvik.zvremote.identity");
const QString kPins = QStringLiteral("pinned-peer-keys");

class CredentialStoreTest : public ::testing::Test {
 protected:
  QByteArray item(const QString& service, const QString& account) {
    const auto it = keychain.items.find({service, account});
    return it == keychain.items.end() ? QByteArray("(none)") : it->second;
  }
  platform::FakeKeychain keychain;
  CredentialStore store{keychain};
};

TEST_F(CredentialStoreTest, TheTokenIsStoredTrimmedAndBlankMeansSignedOut) {
  EXPECT_TRUE(store.storeAccessToken("  tok.en\n"));
  EXPECT_EQ(item("com.torvik.zvremote.auth", "jwt-access-token"), "tok.en");
  EXPECT_EQ(store.loadStoredAccessToken(), "tok.en");
  EXPECT_TRUE(store.storeAccessToken(" \t\n"));
  EXPECT_EQ(store.loadStoredAccessToken(), "");
  keychain.items[{"com.torvik.zvremote.auth", "jwt-access-token"}] = QByteArray();
  EXPECT_EQ(store.loadStoredAccessToken(), "");
  keychain.items[{"com.torvik.zvremote.auth", "jwt-access-token"}] = QByteArray("\xff\xfe");
  EXPECT_EQ(store.loadStoredAccessToken(), "") << "not UTF-8";
}

TEST_F(CredentialStoreTest, OneSeedPerDeviceIdentifierInAnyLetterCase) {
  const QString seed = await(store.loadOrCreateIdentitySeed("AAAA-1"));
  EXPECT_EQ(QByteArray::fromBase64(seed.toLatin1()).size(), 32);
  EXPECT_EQ(item(kIdentity, "ed25519-seed-aaaa-1"), seed.toLatin1());
  EXPECT_EQ(await(store.loadOrCreateIdentitySeed("aaaa-1")), seed);
  EXPECT_NE(await(store.loadOrCreateIdentitySeed("bbbb-2")), seed);
}

TEST_F(CredentialStoreTest, ADamagedSeedIsReplaced) {
  for (const QByteArray& damaged : {QByteArray(31, 'x').toBase64(), QByteArray("not base64!"), QByteArray("\xff"),
                                    QByteArray(32, 'x').toBase64().chopped(1)}) {
    keychain.items[{kIdentity, "ed25519-seed-cc"}] = damaged;
    const QString seed = await(store.loadOrCreateIdentitySeed("cc"));
    EXPECT_EQ(QByteArray::fromBase64(seed.toLatin1()).size(), 32) << damaged.constData();
    EXPECT_EQ(item(kIdentity, "ed25519-seed-cc"), seed.toLatin1());
  }
}

TEST_F(CredentialStoreTest, AnUnreachableKeychainNeverCostsTheIdentity) {
  const QString seed = await(store.loadOrCreateIdentitySeed("dd"));
  keychain.unavailable = true;
  EXPECT_EQ(await(store.loadOrCreateIdentitySeed("dd")), "") << "a failure, not a new seed";
  EXPECT_EQ(await(store.loadOrCreateIdentitySeed("ee")), "") << "no seed that could not be kept";
  EXPECT_FALSE(store.storeAccessToken("token"));
  EXPECT_FALSE(store.pinPeerKey("peer", "key"));
  keychain.unavailable = false;
  EXPECT_EQ(await(store.loadOrCreateIdentitySeed("dd")), seed);
  EXPECT_EQ(item(kIdentity, "ed25519-seed-ee"), "(none)");
}

TEST_F(CredentialStoreTest, PinsAreAddedOnceAndNeverReplacedHere) {
  EXPECT_EQ(store.loadPinnedPeerKeysJSON(), "{}");
  EXPECT_TRUE(store.pinPeerKey("AAAA", "k1"));
  EXPECT_TRUE(store.pinPeerKey("bbbb", "k2"));
  EXPECT_FALSE(store.pinPeerKey("aaaa", "other")) << "an existing pin is kept";
  EXPECT_EQ(store.loadPinnedPeerKeysJSON(), R"({"aaaa":"k1","bbbb":"k2"})");

  const int writes = keychain.writes;
  store.removePinnedPeerKey("cccc");
  EXPECT_EQ(keychain.writes, writes) << "nothing to remove, nothing written";
  store.removePinnedPeerKey("AAAA");
  EXPECT_EQ(store.loadPinnedPeerKeysJSON(), R"({"bbbb":"k2"})");
}

TEST_F(CredentialStoreTest, TheVoiceKeyIsReadWhenItHoldsText) {
  const std::pair<QString, QString> item{"com.torvik.zvremote.voice", "qwen-voice-api-key"};
  EXPECT_EQ(store.loadVoiceAPIKey(), std::nullopt);
  keychain.items[item] = "";
  EXPECT_EQ(store.loadVoiceAPIKey(), std::nullopt);
  keychain.items[item] = "sk-1";
  EXPECT_EQ(store.loadVoiceAPIKey(), QString("sk-1"));
  keychain.unavailable = true;
  EXPECT_EQ(store.loadVoiceAPIKey(), std::nullopt);
}

TEST_F(CredentialStoreTest, PinsThatDoNotDecodeAreKept) {
  for (const QByteArray& damaged : {QByteArray("{not json"), QByteArray(R"({"a":1})"), QByteArray("[]")}) {
    keychain.items[{kIdentity, kPins}] = damaged;
    EXPECT_FALSE(store.pinPeerKey("peer", "key")) << damaged.constData();
    store.removePinnedPeerKey("a");
    EXPECT_EQ(item(kIdentity, kPins), damaged);
    EXPECT_EQ(store.loadPinnedPeerKeysJSON(), QString::fromUtf8(damaged)) << "handed on as stored";
  }
}

}  // namespace
}  // namespace zv::app::bridge

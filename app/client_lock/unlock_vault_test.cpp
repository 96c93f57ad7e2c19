// The unlock vault on a real private folder with a keychain in memory: the operations' rules, the folder's and
// files' modes, a fresh nonce per write, the file opened by an independent reader (Python's cryptography), an
// unreadable file moved aside rather than overwritten, a seed made only when the keychain says there is none, and
// a planted foreign or linked folder refused.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "app/client_lock/unlock_vault.hpp"
#include "app/platform/keychain/fake_keychain.hpp"

namespace zv::app::client_lock {
namespace {

class UnlockVaultTest : public ::testing::Test {
 protected:
  UnlockVaultTest() : folder(root.filePath("data/zvremote/ZVRemoteSecureVault")) {}

  std::unique_ptr<ZVLocalUnlockVault> vault() {
    return std::make_unique<ZVLocalUnlockVault>(UnlockVaultEnvironment{
        .keychain = &keychain, .folder = folder, .computerName = QStringLiteral("书房电脑"), .nowUnix = [this] {
          return now;
        }});
  }
  QString file() const { return folder + QStringLiteral("/unlock_vault.enc"); }
  QByteArray fileBytes() const {
    QFile f(file());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  static int mode(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  }
  QStringList asideFiles() const {
    return QDir(folder).entryList({QStringLiteral("unlock_vault.enc.unreadable-*")}, QDir::Files | QDir::Hidden);
  }
  QByteArray seed() const { return keychain.items.at({kVaultKeychainService, kVaultSeedAccount}); }

  QTemporaryDir root;
  QString folder;
  platform::FakeKeychain keychain;
  std::int64_t now = 1'700'000'000;
};

TEST_F(UnlockVaultTest, ANewVaultIsPrivateAndEveryWriteTakesAFreshNonce) {
  auto v = vault();
  EXPECT_TRUE(v->hasLoadedOnce()) << "no file: the empty state is known";
  EXPECT_FALSE(QFileInfo::exists(folder)) << "nothing is made before the first write";
  ASSERT_TRUE(v->savePassword(QStringLiteral(" pa ss "), QStringLiteral(" Device-A\n"), QStringLiteral("Desk")));
  EXPECT_EQ(mode(folder), 0700);
  EXPECT_EQ(mode(file()), 0600);
  EXPECT_EQ(seed().size(), 32);
  EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).contains(QStringLiteral("unlock_vault.enc")));
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1) << "the seed is in the keychain only";
  const QByteArray first = fileBytes();
  EXPECT_EQ(first.size(), ZVLocalUnlockVault::encode(*ZVLocalUnlockVault::decode(
                                                          R"({"version":1,"promptToSaveEnabled":true,"dismissedPromptHostIds":[],"entries":{"device-a":{"hostName":"Desk","password":" pa ss ","updatedAtUnix":1700000000}}})"))
                                 .size() + 28);

  v->setPromptToSaveEnabled(true);  // the same payload again
  const QByteArray second = fileBytes();
  EXPECT_NE(first.left(12), second.left(12)) << "a fresh nonce";
  EXPECT_NE(first, second);
  EXPECT_EQ(vault()->password(QStringLiteral("DEVICE-A")), QStringLiteral(" pa ss ")) << "both open under one key";
}

TEST_F(UnlockVaultTest, AnIndependentReaderOpensTheFile) {
  auto v = vault();
  ASSERT_TRUE(v->savePassword(QStringLiteral("秘密-1"), QStringLiteral("dev-1"), QStringLiteral("客厅")));
  const char* script = R"PY(
import hashlib, json, sys
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF
seed = bytes.fromhex(sys.argv[1]); salt_text = sys.argv[2].encode(); aad = sys.argv[3].encode(); info = sys.argv[4].encode()
key = HKDF(algorithm=hashes.SHA256(), length=32, salt=hashlib.sha256(salt_text).digest(), info=info).derive(seed)
box = open(sys.argv[5], "rb").read()
plain = AESGCM(key).decrypt(box[:12], box[12:], aad)
print(json.loads(plain)["entries"]["dev-1"]["password"])
)PY";
  QProcess python;
  python.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"), QString::fromUtf8(script), QString::fromLatin1(seed().toHex()),
                QString::fromLatin1(kVaultProductId) + QChar::fromLatin1(kVaultSaltSeparator) + QStringLiteral("书房电脑"),
                QString::fromLatin1(kVaultAssociatedData), QString::fromLatin1(kVaultKeyInfo), file()});
  ASSERT_TRUE(python.waitForFinished(30000));
  EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed(), QStringLiteral("秘密-1"));
  EXPECT_EQ(sizeof kVaultAssociatedData - 1, 38u);
  EXPECT_EQ(sizeof kVaultKeyInfo - 1, 39u);
}

TEST_F(UnlockVaultTest, AFileThatDoesNotOpenIsMovedAsideNotOverwritten) {
  ASSERT_TRUE(vault()->savePassword(QStringLiteral("old"), QStringLiteral("dev-1"), QStringLiteral("A")));
  QByteArray bytes = fileBytes();
  bytes[20] = static_cast<char>(bytes[20] ^ 0x01);  // one bit of the ciphertext
  {
    QFile f(file());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
  auto v = vault();
  EXPECT_FALSE(v->hasLoadedOnce());
  EXPECT_FALSE(v->hasPassword(QStringLiteral("dev-1")));
  EXPECT_EQ(v->password(QStringLiteral("dev-1")), std::nullopt);
  v->removePassword(QStringLiteral("dev-1"));
  EXPECT_EQ(fileBytes(), bytes) << "a remove leaves an unreadable vault untouched";

  ASSERT_TRUE(v->savePassword(QStringLiteral("new"), QStringLiteral("dev-2"), QStringLiteral("B")));
  ASSERT_EQ(asideFiles().size(), 1);
  QFile aside(folder + u'/' + asideFiles().front());
  ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
  EXPECT_EQ(aside.readAll(), bytes) << "the old bytes are kept whole";
  EXPECT_EQ(v->savedHostIds().get(), (std::set<QString>{QStringLiteral("dev-2")}));
  EXPECT_EQ(vault()->password(QStringLiteral("dev-2")), QStringLiteral("new"));
}

TEST_F(UnlockVaultTest, TheSeedIsMadeOnlyWhenTheKeychainSaysThereIsNone) {
  keychain.unavailable = true;
  auto v = vault();
  EXPECT_FALSE(v->savePassword(QStringLiteral("pw"), QStringLiteral("dev-1"), QStringLiteral("A")));
  EXPECT_TRUE(keychain.items.empty());
  EXPECT_FALSE(QFileInfo::exists(file()));
  keychain.unavailable = false;
  ASSERT_TRUE(v->savePassword(QStringLiteral("pw"), QStringLiteral("dev-1"), QStringLiteral("A")));
  const QByteArray made = seed();
  keychain.unavailable = true;
  EXPECT_FALSE(vault()->hasLoadedOnce()) << "a keychain that cannot be asked gives no key, and no new seed";
  keychain.unavailable = false;
  EXPECT_EQ(seed(), made);
  keychain.items[{kVaultKeychainService, kVaultSeedAccount}] = QByteArray(31, 'x');
  EXPECT_FALSE(vault()->savePassword(QStringLiteral("pw"), QStringLiteral("dev-1"), QStringLiteral("A")))
      << "a seed of the wrong length is never replaced";
}

TEST_F(UnlockVaultTest, AForeignOrLinkedFolderIsRefused) {
  // A link planted where the folder goes.
  QDir().mkpath(root.filePath("data/zvremote"));
  QDir().mkpath(root.filePath("elsewhere"));
  ASSERT_EQ(::symlink(QFile::encodeName(root.filePath("elsewhere")).constData(), QFile::encodeName(folder).constData()), 0);
  EXPECT_FALSE(vault()->savePassword(QStringLiteral("pw"), QStringLiteral("dev-1"), QStringLiteral("A")));
  EXPECT_TRUE(QDir(root.filePath("elsewhere")).isEmpty());
  ::unlink(QFile::encodeName(folder).constData());

  // A folder of ours left open to others is narrowed, not refused.
  ASSERT_TRUE(QDir().mkpath(folder));
  ::chmod(QFile::encodeName(folder).constData(), 0777);
  EXPECT_TRUE(vault()->savePassword(QStringLiteral("pw"), QStringLiteral("dev-1"), QStringLiteral("A")));
  EXPECT_EQ(mode(folder), 0700);

  // Another user's folder: only root can make one, so this part runs where the tests run as root.
  if (::getuid() == 0) {
    const QString theirs = root.filePath("theirs/ZVRemoteSecureVault");
    ASSERT_TRUE(QDir().mkpath(theirs));
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
    ZVLocalUnlockVault foreign({.keychain = &keychain, .folder = theirs, .computerName = {}, .nowUnix = {}});
    EXPECT_FALSE(foreign.savePassword(QStringLiteral("pw"), QStringLiteral("dev-1"), QStringLiteral("A")));
    EXPECT_TRUE(QDir(theirs).isEmpty());
  }
}

TEST_F(UnlockVaultTest, TheOperationsKeepTheirRules) {
  auto v = vault();
  EXPECT_FALSE(v->savePassword(QString(), QStringLiteral("dev-1"), QStringLiteral("A"))) << "no empty password";
  EXPECT_FALSE(v->savePassword(QStringLiteral("pw"), QStringLiteral("  \n"), QStringLiteral("A")));
  EXPECT_FALSE(v->hasPassword(QStringLiteral("   ")));
  EXPECT_FALSE(v->shouldPromptToSave(QStringLiteral("   ")));
  EXPECT_FALSE(QFileInfo::exists(file()));

  v->markPromptDismissed(QStringLiteral("Dev-1"));
  EXPECT_FALSE(v->shouldPromptToSave(QStringLiteral("dev-1")));
  ASSERT_TRUE(v->savePassword(QStringLiteral("pw"), QStringLiteral("DEV-1"), QStringLiteral("  客厅 ")));
  EXPECT_TRUE(v->shouldPromptToSave(QStringLiteral("dev-1"))) << "a save takes the device off the dismissed list";
  now += 60;
  ASSERT_TRUE(v->savePassword(QStringLiteral("pw2"), QStringLiteral("dev-1"), QStringLiteral(" ")));
  ASSERT_TRUE(v->savePassword(QStringLiteral("pw3"), QStringLiteral("dev-2"), QString()));
  EXPECT_EQ(v->entriesMeta().get().at(QStringLiteral("dev-1")),
            (SavedEntryMeta{QStringLiteral("dev-1"), QStringLiteral("客厅"), 1'700'000'060}));
  EXPECT_EQ(v->entriesMeta().get().at(QStringLiteral("dev-2")).hostName, QStringLiteral("我的电脑"));

  v->markPromptDismissed(QStringLiteral("dev-3"));
  v->setPromptToSaveEnabled(false);
  EXPECT_FALSE(v->shouldPromptToSave(QStringLiteral("dev-4")));
  EXPECT_EQ(v->dismissedPromptHostIds().get().size(), 1u) << "disabling keeps the list";
  v->setPromptToSaveEnabled(true);
  EXPECT_TRUE(v->dismissedPromptHostIds().get().empty()) << "enabling empties it";

  v->removePassword(QStringLiteral("dev-9"));  // no such entry: the vault is still rewritten
  v->removePassword(QStringLiteral("dev-2"));
  EXPECT_EQ(vault()->savedHostIds().get(), (std::set<QString>{QStringLiteral("dev-1")}));
  v->setPromptToSaveEnabled(false);
  v->markPromptDismissed(QStringLiteral("dev-5"));
  v->clearAllPasswords();
  auto reread = vault();
  EXPECT_TRUE(reread->savedHostIds().get().empty());
  EXPECT_TRUE(reread->dismissedPromptHostIds().get().empty());
  EXPECT_FALSE(reread->promptToSaveEnabled().get()) << "the offer setting survives a clear";
}

TEST_F(UnlockVaultTest, ThePayloadIsReadStrictly) {
  const QByteArray good =
      R"({"version":3,"promptToSaveEnabled":false,"dismissedPromptHostIds":["x"],"entries":{"a":{"hostName":"H","password":"","updatedAtUnix":5}},"extra":1})";
  const auto p = ZVLocalUnlockVault::decode(good);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->version, 3);
  EXPECT_EQ(p->entries.at(QStringLiteral("a")).updatedAtUnix, 5);
  for (const char* bad : {
           R"({"version":1,"promptToSaveEnabled":true,"entries":{}})",
           R"({"version":"1","promptToSaveEnabled":true,"dismissedPromptHostIds":[],"entries":{}})",
           R"({"version":1,"promptToSaveEnabled":1,"dismissedPromptHostIds":[],"entries":{}})",
           R"({"version":1,"promptToSaveEnabled":true,"dismissedPromptHostIds":[2],"entries":{}})",
           R"({"version":1,"promptToSaveEnabled":true,"dismissedPromptHostIds":[],"entries":{"a":{"hostName":"H","password":"p"}}})",
           R"({"version":1.5,"promptToSaveEnabled":true,"dismissedPromptHostIds":[],"entries":{}})",
           "[]",
       }) {
    EXPECT_FALSE(ZVLocalUnlockVault::decode(bad)) << bad;
  }
}

}  // namespace
}  // namespace zv::app::client_lock

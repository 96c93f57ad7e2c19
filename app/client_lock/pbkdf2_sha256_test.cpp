// The key derivation against the library's general PBKDF2 routine, over passwords shorter than, equal to and
// longer than a hash block, empty ones, and iteration counts of one and more.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "app/client_lock/pbkdf2_sha256.hpp"

namespace zv::app::client_lock {
namespace {

QByteArray reference(const QByteArray& secret, const QByteArray& salt, int iterations) {
  QByteArray key(32, '\0');
  EXPECT_EQ(PKCS5_PBKDF2_HMAC(secret.constData(), static_cast<int>(secret.size()),
                              reinterpret_cast<const unsigned char*>(salt.constData()), static_cast<int>(salt.size()),
                              iterations, EVP_sha256(), 32, reinterpret_cast<unsigned char*>(key.data())),
            1);
  return key;
}

TEST(Pbkdf2Sha256, MatchesTheLibrarysRoutine) {
  const QByteArray salt = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
  for (const QByteArray& secret : {QByteArray(), QByteArray("p"), QByteArray("correct horse 电池"),
                                   QByteArray(64, 'k'), QByteArray(65, 'k'), QByteArray(200, '\x01')}) {
    for (const int iterations : {1, 2, 1000}) {
      SCOPED_TRACE(secret.size());
      SCOPED_TRACE(iterations);
      EXPECT_EQ(pbkdf2Sha256(secret, salt, iterations).toHex(), reference(secret, salt, iterations).toHex());
    }
  }
  EXPECT_EQ(pbkdf2Sha256("pw", QByteArray(), 3).toHex(), reference("pw", QByteArray(), 3).toHex()) << "no salt";
}

}  // namespace
}  // namespace zv::app::client_lock

#include "app/bridge/digest_text.hpp"

#include <gtest/gtest.h>

#include <QCryptographicHash>

namespace zv::app::bridge {
namespace {

TEST(Sha256HexString, GivesTwoLowerCaseDigitsPerByteInOrder) {
  const QByteArray digest = QCryptographicHash::hash("abc", QCryptographicHash::Sha256);
  const QStringList texts = sha256HexString(digest);
  ASSERT_EQ(texts.size(), 32);
  // FIPS 180-2's example digest of "abc".
  EXPECT_EQ(texts.join(QString()), QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  const QByteArray edges("\x00\x0a\x0f\x10\xff", 5);
  EXPECT_EQ(sha256HexString(edges), (QStringList{"00", "0a", "0f", "10", "ff"}));
}

}  // namespace
}  // namespace zv::app::bridge

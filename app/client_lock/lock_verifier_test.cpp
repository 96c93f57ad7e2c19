// The verifier's forms: the new derived form against an independent PBKDF2 result, the older forms as they were
// read, their upgrade flag, and the texts that can never match.
#include "app/client_lock/lock_verifier.hpp"

#include <gtest/gtest.h>

namespace zv::app::client_lock {
namespace {

// PBKDF2-HMAC-SHA256 of "正确的马 battery" over the salt bytes 00..0f, 600000 rounds (Python's hashlib).
const QString kDerived = QStringLiteral(
    "pbkdf2-sha256:600000:000102030405060708090a0b0c0d0e0f:"
    "9d313d9bab79688729033e2592d293c8e0d6d63b7d551a795c9a3e711179a73c");
const QString kSaltedV1 = QStringLiteral(
    "v1:0123456789abcdef0123456789abcdef:aaa10ca2d050ee3cd75731472d164f3713e0f1dab9c8061756d8ad501c51b172");
const QString kHunter22Digest = QStringLiteral("20d2fe5e369db54ec7090639a9dc30ec4d608604936239d39e2de07fda09eb0b");

TEST(LockVerifier, EachFormMatchesItsPasswordAndOnlyThatOne) {
  struct Case {
    QString verifier;
    QString password;
    VerifierForm form;
    bool matches;
    bool needsUpgrade;
  };
  const QString rightDerived = QStringLiteral("正确的马 battery");
  const Case cases[] = {
      {kDerived, rightDerived, VerifierForm::derived, true, false},
      {kDerived, QStringLiteral("正确的马 Battery"), VerifierForm::derived, false, false},
      {kSaltedV1, QStringLiteral("hunter22"), VerifierForm::saltedSha256, true, true},
      {kSaltedV1, QStringLiteral("hunter2"), VerifierForm::saltedSha256, false, false},
      // The digest in upper case is another text: it never matches.
      {QStringLiteral("v1:0123456789abcdef0123456789abcdef:") + kSaltedV1.section(u':', 2).toUpper(),
       QStringLiteral("hunter22"), VerifierForm::saltedSha256, false, false},
      {QStringLiteral("v1:a:b:c"), QStringLiteral("hunter22"), VerifierForm::malformed, false, false},
      {QStringLiteral("legacy:") + kHunter22Digest, QStringLiteral("hunter22"), VerifierForm::legacyMarked, true, true},
      {QStringLiteral("legacy:") + kHunter22Digest, QStringLiteral("hunter23"), VerifierForm::legacyMarked, false, false},
      {kHunter22Digest, QStringLiteral("hunter22"), VerifierForm::legacyBare, true, true},
      {kHunter22Digest.left(63), QStringLiteral("hunter22"), VerifierForm::legacyBare, false, false},
      {QString(), QString(), VerifierForm::none, false, false},
      // Counts outside the accepted range, salts or keys of another shape: malformed, whatever the password.
      {QString(kDerived).replace(QStringLiteral(":600000:"), QStringLiteral(":1000:")), rightDerived,
       VerifierForm::malformed, false, false},
      {QString(kDerived).replace(QStringLiteral(":600000:"), QStringLiteral(":99999999:")), rightDerived,
       VerifierForm::malformed, false, false},
      {QString(kDerived).replace(QStringLiteral(":600000:"), QStringLiteral(":+600000:")), rightDerived,
       VerifierForm::malformed, false, false},
      {QString(kDerived).toUpper().replace(QStringLiteral("PBKDF2-SHA256"), QStringLiteral("pbkdf2-sha256")),
       rightDerived, VerifierForm::malformed, false, false},
      {kDerived + QStringLiteral(":00"), rightDerived, VerifierForm::malformed, false, false},
      {kDerived.chopped(2), rightDerived, VerifierForm::malformed, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verifier.toStdString());
    EXPECT_EQ(verifierForm(c.verifier), c.form);
    const VerifierCheck check = checkLockPassword(c.verifier, c.password);
    EXPECT_EQ(check.matches, c.matches);
    EXPECT_EQ(check.needsUpgrade, c.needsUpgrade);
  }
}

TEST(LockVerifier, ANewVerifierHasAFreshSaltAndMatchesItsPassword) {
  const auto first = makeLockVerifier(QStringLiteral("四个字符"));
  const auto second = makeLockVerifier(QStringLiteral("四个字符"));
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  for (const QString& v : {*first, *second}) {
    EXPECT_TRUE(v.startsWith(QStringLiteral("pbkdf2-sha256:600000:")));
    EXPECT_EQ(v.size(), 20 + 1 + 32 + 1 + 64);
    EXPECT_EQ(verifierForm(v), VerifierForm::derived);
  }
  EXPECT_TRUE(checkLockPassword(*first, QStringLiteral("四个字符")).matches);
  EXPECT_FALSE(checkLockPassword(*second, QStringLiteral("四个字")).matches);
}

TEST(LockVerifier, TheDigestIsStandardSha256InLowerCaseHex) {
  EXPECT_EQ(hashLockPassword(QString()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hashLockPassword(QStringLiteral("hunter22")), kHunter22Digest);
}

}  // namespace
}  // namespace zv::app::client_lock

#include "tools/devserver/server/secrets.hpp"

#include <gtest/gtest.h>

namespace zv::devserver {
namespace {

TEST(Secrets, PasswordHashVerifiesOnlyTheSamePassword) {
  const std::string stored = hash_password("correct horse");
  EXPECT_TRUE(stored.starts_with("pbkdf2-sha256$"));
  EXPECT_EQ(stored.find("correct horse"), std::string::npos);
  EXPECT_TRUE(verify_password("correct horse", stored));
  EXPECT_FALSE(verify_password("correct horsE", stored));
  EXPECT_FALSE(verify_password("", stored));
  // The salt makes two hashes of one password differ.
  EXPECT_NE(stored, hash_password("correct horse"));
}

TEST(Secrets, MalformedStoredHashesNeverVerify) {
  const std::string good = hash_password("pw");
  const std::string salt_and_hash = good.substr(good.find('$', good.find('$') + 1));
  for (const std::string& stored : {std::string(), std::string("pw"), "sha1" + good.substr(13),
                                    "pbkdf2-sha256$0" + salt_and_hash, "pbkdf2-sha256$x" + salt_and_hash,
                                    "pbkdf2-sha256$99999999999" + salt_and_hash, good + "$extra",
                                    good.substr(0, good.size() - 4)}) {
    EXPECT_FALSE(verify_password("pw", stored)) << stored;
  }
}

TEST(Secrets, TokensAreLongRandomAndKeptAsDigests) {
  const std::string a = new_access_token();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, new_access_token());
  EXPECT_EQ(new_opaque_code().size(), 32u);
  EXPECT_EQ(token_digest(a).size(), 64u);
  EXPECT_NE(token_digest(a), a);
  EXPECT_EQ(token_digest(a), token_digest(a));
  // SHA-256 of "abc".
  EXPECT_EQ(token_digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Secrets, TurnLoginFollowsTheSharedSecretScheme) {
  // Expected value computed independently: base64(HMAC-SHA1("s3cret", "4600:alice")).
  const TurnLogin login = make_turn_login("s3cret", "alice", 1000, 3600);
  EXPECT_EQ(login.username, "4600:alice");
  EXPECT_EQ(login.credential, "goQuyv6hbod9siFwvcuN0KLGiqU=");
}

}  // namespace
}  // namespace zv::devserver

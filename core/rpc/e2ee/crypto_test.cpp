#include "core/rpc/e2ee/crypto.hpp"

#include <gtest/gtest.h>

#include "core/rpc/e2ee/test_support.hpp"

namespace zv::e2ee::crypto {
namespace {

using test::hex;
using test::unhex;
using test::unhex_array;

TEST(Crypto, Ed25519MatchesRfc8032) {
  auto seed = unhex_array<32>("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
  auto key = Ed25519Key::from_seed(seed);
  ASSERT_TRUE(key);
  EXPECT_EQ(hex((*key)->public_key()), "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  const Signature sig = (*key)->sign({});
  EXPECT_EQ(hex(sig),
            "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46b"
            "d25bf5f0595bbe24655141438e7a100b");
  EXPECT_TRUE(ed25519_verify((*key)->public_key(), {}, sig));
  Signature bad = sig;
  bad[10] ^= 1;
  EXPECT_FALSE(ed25519_verify((*key)->public_key(), {}, bad));
  EXPECT_FALSE(ed25519_verify((*key)->public_key(), as_bytes("x"), sig));
}

TEST(Crypto, X25519MatchesRfc7748AndRefusesLowOrderKeys) {
  auto alice = X25519Key::from_private(
      unhex_array<32>("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"));
  auto bob = X25519Key::from_private(
      unhex_array<32>("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb"));
  ASSERT_TRUE(alice && bob);
  EXPECT_EQ(hex(alice->public_key()), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(hex(bob->public_key()), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  auto shared = alice->agree(bob->public_key());
  ASSERT_TRUE(shared);
  EXPECT_EQ(hex(*shared), "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
  EXPECT_EQ(bob->agree(alice->public_key()), shared);
  EXPECT_FALSE(alice->agree(Bytes32{}));  // the zero point gives an all-zero secret
}

TEST(Crypto, HkdfMatchesRfc5869) {
  auto okm = hkdf_sha256(unhex("000102030405060708090a0b0c"), std::vector<std::uint8_t>(22, 0x0b),
                         unhex("f0f1f2f3f4f5f6f7f8f9"), 42);
  ASSERT_TRUE(okm);
  EXPECT_EQ(hex(*okm), "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
}

TEST(Crypto, AesGcmRoundTripsAndRefusesAnyChange) {
  Bytes32 raw{};
  raw[0] = 1;
  auto key = AesGcmKey::create(raw);
  ASSERT_TRUE(key);
  Nonce nonce{};
  nonce[11] = 7;
  const auto aad = as_bytes("aad");
  auto sealed = key->seal(nonce, aad, as_bytes("hello"));
  ASSERT_TRUE(sealed);
  ASSERT_EQ(sealed->size(), 5 + kGcmTagSize);
  auto opened = key->open(nonce, aad, as_bytes(*sealed));
  ASSERT_TRUE(opened);
  EXPECT_EQ(std::string(opened->begin(), opened->end()), "hello");

  for (std::size_t i = 0; i < sealed->size(); ++i) {
    auto changed = *sealed;
    changed[i] ^= 0x80;
    EXPECT_FALSE(key->open(nonce, aad, as_bytes(changed))) << i;
  }
  Nonce other = nonce;
  other[0] = 1;
  EXPECT_FALSE(key->open(other, aad, as_bytes(*sealed)));
  EXPECT_FALSE(key->open(nonce, as_bytes("aae"), as_bytes(*sealed)));
  EXPECT_FALSE(key->open(nonce, aad, as_bytes(*sealed).first(kGcmTagSize - 1)));
  auto empty = key->seal(nonce, aad, {});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(key->open(nonce, aad, as_bytes(*empty)));
}

// Each key keeps its own contexts: keys used in turn never mix.
TEST(Crypto, AesGcmKeysTakenInTurnStayApart) {
  Bytes32 rawA{}, rawB{};
  rawB[31] = 9;
  auto a = AesGcmKey::create(rawA);
  auto b = AesGcmKey::create(rawB);
  ASSERT_TRUE(a && b);
  const Nonce nonce{};
  const auto aad = as_bytes("aad");
  auto fromA = a->seal(nonce, aad, as_bytes("for a"));
  auto fromB = b->seal(nonce, aad, as_bytes("for b"));
  ASSERT_TRUE(fromA && fromB);
  EXPECT_FALSE(b->open(nonce, aad, as_bytes(*fromA)));
  EXPECT_EQ(b->open(nonce, aad, as_bytes(*fromB)), "for b");
  EXPECT_EQ(a->open(nonce, aad, as_bytes(*fromA)), "for a");
}

}  // namespace
}  // namespace zv::e2ee::crypto

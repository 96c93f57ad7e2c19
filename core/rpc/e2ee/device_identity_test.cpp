#include "core/rpc/e2ee/device_identity.hpp"

#include <gtest/gtest.h>

#include "core/rpc/e2ee/labels.hpp"
#include "core/rpc/e2ee/test_support.hpp"
#include "core/runtime/base64.hpp"

namespace zv::e2ee {
namespace {

const Uuid kSession = *Uuid::parse("0f0e0d0c-0b0a-4908-8706-050403020100");
const Uuid kHost = *Uuid::parse("11111111-2222-4333-8444-555555555555");
const Uuid kClient = *Uuid::parse("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");

constexpr std::string_view kSdp =
    "v=0\r\n"
    "a=fingerprint:SHA-256 ab:cd:01\r\n"
    "  A=FINGERPRINT:sha-256 AB:CD:01  \r\n"
    "a=Fingerprint:sha-1 11:22\r\n"
    "a=fingerprint:sha-1 ee:ff extra\r\n"
    "a=fingerprint:lonely\r\n";

std::string seed_b64(std::uint8_t first) {
  std::vector<std::uint8_t> seed(32);
  for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(first + i);
  return base64::encode(seed);
}

std::shared_ptr<DeviceIdentity> identity_with_seed(std::uint8_t first) {
  auto identity = DeviceIdentity::new_random();
  EXPECT_TRUE(identity);
  EXPECT_TRUE((*identity)->set_seed_and_pins(seed_b64(first), ""));
  return *identity;
}

TEST(DeviceIdentity, AFailingRandomSourceIsAnErrorNotACrash) {
  auto failing = DeviceIdentity::new_random([](std::span<std::uint8_t>) { return false; });
  ASSERT_FALSE(failing);
  EXPECT_EQ(failing.error().message, "failed to generate Ed25519 random seed");
  auto zeros = DeviceIdentity::new_random([](std::span<std::uint8_t> out) {
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    return true;
  });
  ASSERT_TRUE(zeros);
  EXPECT_NE((*zeros)->public_key_b64(), (*DeviceIdentity::new_random())->public_key_b64());
}

TEST(DeviceIdentity, SigningMessageAndSignatureMatchTheOracle) {
  EXPECT_EQ(sdp_fingerprints(kSdp), (std::vector<std::string>{"sha-1 EE:FF", "sha-256 AB:CD:01"}));
  const std::string message = sdp_signing_message(labels::kSessionSdp, kSession, " Offer ", kHost, kClient, kSdp);
  const std::string expected_head =
      "ZVRemote-sdp-v1\n"
      "0f0e0d0c-0b0a-4908-8706-050403020100\n"
      "offer\n"
      "11111111-2222-4333-8444-555555555555\n"
      "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee\n"
      "sha-1 EE:FF,sha-256 AB:CD:01\n";
  ASSERT_EQ(message.substr(0, expected_head.size()), expected_head);

  auto host = identity_with_seed(1);
  const SignedBy signed_by = host->sign_rtc_sdp(kSession, " Offer ", kHost, kClient, kSdp);
  const std::string oracle = test::run_python(
      "import base64, hashlib\n"
      "from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey\n"
      "from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat\n"
      "sdp = bytes.fromhex('" + test::hex(crypto::as_bytes(kSdp)) + "')\n"
      "msg = bytes.fromhex('" + test::hex(crypto::as_bytes(expected_head)) + "') + "
      "hashlib.sha256(sdp).hexdigest().encode()\n"
      "key = Ed25519PrivateKey.from_private_bytes(bytes(range(1, 33)))\n"
      "pub = key.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw)\n"
      "print(base64.b64encode(pub).decode(), base64.b64encode(key.sign(msg)).decode(), msg.hex())\n");
  EXPECT_EQ(oracle, signed_by.signer_pubkey + " " + signed_by.signature + " " +
                        test::hex(crypto::as_bytes(message)) + "\n");
  EXPECT_EQ(signed_by.signer_pubkey.size(), 44u);
  EXPECT_EQ(signed_by.signature.size(), 88u);
}

TEST(DeviceIdentity, FingerprintLines) {
  struct Case {
    std::string_view sdp;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {"a=Fingerprint:sha-256 AA", {}},
      {"a=fingerprint:sha-256 aa\na=fingerprint:sha-256 AA\r\n", {"sha-256 AA"}},
      {"A=FINGERPRINT:SHA-1 bb\na=fingerprint:sha-256 aa", {"sha-1 BB", "sha-256 AA"}},
      {"a=fingerprint:sha-256", {}},
      {"a=fingerprint:", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(sdp_fingerprints(c.sdp), c.entries) << c.sdp;
}

TEST(DeviceIdentity, VerifyErrorTable) {
  auto host = identity_with_seed(1);
  auto client = identity_with_seed(50);
  const SignedBy good = host->sign_rtc_sdp(kSession, "offer", kHost, kClient, kSdp);
  std::string flipped_sig = good.signature;
  flipped_sig[3] = flipped_sig[3] == 'A' ? 'B' : 'A';
  const std::string short_key = base64::encode(std::vector<std::uint8_t>(31, 7));
  const std::string short_sig = base64::encode(std::vector<std::uint8_t>(63, 7));
  struct Case {
    const char* name;
    std::string_view sdp;
    std::string key;
    std::string sig;
    std::string_view error;
  };
  const Case cases[] = {
      {"no fingerprint", "v=0\r\na=Fingerprint:sha-256 AA\r\n", good.signer_pubkey, good.signature,
       "端到端安全校验失败：WebRTC SDP 缺少 DTLS 证书指纹"},
      {"blank key", kSdp, "  ", good.signature, "端到端安全校验失败：对端 SDP 未携带设备身份签名（请升级两端客户端）"},
      {"blank signature", kSdp, good.signer_pubkey, "", "端到端安全校验失败：对端 SDP 未携带设备身份签名（请升级两端客户端）"},
      {"key not base64", kSdp, "!!!!", good.signature, "端到端安全校验失败：设备公钥编码格式无效"},
      {"key 31 bytes", kSdp, short_key, good.signature, "端到端安全校验失败：Ed25519 设备公钥长度无效"},
      {"signature not base64", kSdp, good.signer_pubkey, "abc", "端到端安全校验失败：SDP 签名编码格式无效"},
      {"signature 63 bytes", kSdp, good.signer_pubkey, short_sig, "端到端安全校验失败：Ed25519 SDP 签名长度无效"},
      {"signature changed", kSdp, good.signer_pubkey, flipped_sig,
       "端到端安全校验失败：WebRTC SDP 证书指纹签名验证不通过"},
      {"sdp changed", "v=0\na=fingerprint:SHA-256 ab:cd:01\r\n", good.signer_pubkey, good.signature,
       "端到端安全校验失败：WebRTC SDP 证书指纹签名验证不通过"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = client->verify_and_pin_rtc_sdp(kSession, "offer", kHost, kClient, c.sdp, c.key, c.sig);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.error);
    EXPECT_FALSE(client->pinned_key(kHost));
  }

  const std::string transcript = "transcript";
  const SignedBy t = host->sign_raw_transcript(crypto::as_bytes(transcript));
  const Case transcript_cases[] = {
      {"blank", "", "", t.signature, "端到端安全校验失败：对端未携带设备身份签名（请升级两端客户端）"},
      {"signature not base64", "", t.signer_pubkey, "abc", "端到端安全校验失败：签名编码格式无效"},
      {"signature 63 bytes", "", t.signer_pubkey, short_sig, "端到端安全校验失败：Ed25519 签名长度无效"},
      {"signature of other bytes", "", good.signer_pubkey, good.signature, "端到端安全校验失败：设备身份签名验证不通过"},
  };
  for (const auto& c : transcript_cases) {
    SCOPED_TRACE(c.name);
    auto result = client->verify_and_pin_raw_transcript(kHost, crypto::as_bytes(transcript), c.key, c.sig);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.error);
  }
}

TEST(DeviceIdentity, TrustOnFirstUse) {
  auto host = identity_with_seed(1);
  auto impostor = identity_with_seed(2);
  auto client = identity_with_seed(50);
  auto verify = [&](const DeviceIdentity& signer, std::string_view key_padding) {
    const SignedBy s = signer.sign_rtc_sdp(kSession, "answer", kHost, kClient, kSdp);
    return client->verify_and_pin_rtc_sdp(kSession, "ANSWER ", kHost, kClient, kSdp,
                                          std::string(key_padding) + s.signer_pubkey, s.signature);
  };
  auto first = verify(*host, " \t");
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, host->public_key_b64());
  EXPECT_EQ(client->pinned_key(kHost), host->public_key_b64());
  auto again = verify(*host, "");
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  auto other = verify(*impostor, "");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message,
            "设备端到端安全密钥不匹配，已阻断疑似中间人劫持连接（如曾重装该设备，请在设备列表中将其删除后重新登录）");
  EXPECT_EQ(client->pinned_key(kHost), host->public_key_b64());
  client->clear_pinned_peer(kHost);
  auto repinned = verify(*impostor, "");
  ASSERT_TRUE(repinned);
  EXPECT_EQ(*repinned, impostor->public_key_b64());
}

TEST(DeviceIdentity, SignatureBindsLabelDirectionAndDevices) {
  auto host = identity_with_seed(1);
  auto client = identity_with_seed(50);
  const SignedBy session = host->sign_rtc_sdp(kSession, "offer", kHost, kClient, kSdp);
  const SignedBy tunnel = host->sign_p2p_sdp(kSession, "offer", kHost, kClient, kSdp);
  const std::string_view bad = "端到端安全校验失败：WebRTC SDP 证书指纹签名验证不通过";
  EXPECT_EQ(client->verify_and_pin_p2p_sdp(kSession, "offer", kHost, kClient, kSdp, session.signer_pubkey,
                                           session.signature).error().message, bad);
  EXPECT_EQ(client->verify_and_pin_rtc_sdp(kSession, "offer", kHost, kClient, kSdp, tunnel.signer_pubkey,
                                           tunnel.signature).error().message, bad);
  EXPECT_EQ(client->verify_and_pin_rtc_sdp(kSession, "offer", kClient, kHost, kSdp, session.signer_pubkey,
                                           session.signature).error().message, bad);
  EXPECT_EQ(client->verify_and_pin_rtc_sdp(kSession, "answer", kHost, kClient, kSdp, session.signer_pubkey,
                                           session.signature).error().message, bad);
  EXPECT_TRUE(client->verify_and_pin_p2p_sdp(kSession, "offer", kHost, kClient, kSdp, tunnel.signer_pubkey,
                                             tunnel.signature));
}

TEST(DeviceIdentity, SeedErrorsLeaveTheIdentityUnchanged) {
  auto identity = identity_with_seed(1);
  const std::string before = identity->public_key_b64();
  struct Case {
    std::string seed;
    std::string_view error;
  };
  const Case cases[] = {
      {"not base64!", "invalid base64 Ed25519 seed"},
      {base64::encode(std::vector<std::uint8_t>(31, 1)), "Ed25519 seed must be exactly 32 bytes"},
  };
  for (const auto& c : cases) {
    auto result = identity->set_seed_and_pins(c.seed, R"({"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee":")" + before + "\"}");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.error);
    EXPECT_EQ(identity->public_key_b64(), before);
    EXPECT_FALSE(identity->pinned_key(kClient));
  }
  auto changed = identity->set_seed_and_pins("  " + seed_b64(9) + "\n", "");
  ASSERT_TRUE(changed);
  EXPECT_NE(changed->public_key, before);
  EXPECT_EQ(changed->public_key, identity->public_key_b64());
}

TEST(DeviceIdentity, PinsTextIsMergedAndDamageIsReportedNotReset) {
  auto identity = identity_with_seed(1);
  const std::string key_a = identity_with_seed(3)->public_key_b64();
  const std::string key_b = identity_with_seed(4)->public_key_b64();
  const std::string short_key = base64::encode(std::vector<std::uint8_t>(31, 7));
  ASSERT_TRUE(identity->set_seed_and_pins(seed_b64(1), "{\" " + kHost.to_string() + " \":\" " + key_a + "\"}"));
  ASSERT_EQ(identity->pinned_key(kHost), key_a);

  struct Case {
    const char* name;
    std::string pins;
    std::size_t problems;
  };
  const Case cases[] = {
      {"blank", "  ", 0},
      {"empty object", "{}", 0},
      {"not json", "pins", 1},
      {"bad id and short key", R"({"nope":")" + key_b + R"(",")" + kClient.to_string() + R"(":")" + short_key + "\"}",
       2},
      {"truncated after a good member", "{\"" + kClient.to_string() + "\":\"" + key_b + "\",\"" + kSession.to_string(),
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = identity->set_seed_and_pins(seed_b64(1), c.pins);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->pin_problems.size(), c.problems);
    EXPECT_EQ(identity->pinned_key(kHost), key_a);
  }
  EXPECT_EQ(identity->pinned_key(kClient), key_b);  // taken from before the damage
  EXPECT_FALSE(identity->pinned_key(kSession));
}

TEST(DeviceIdentity, AdvertisedKeyPinsOnlyWhenNoneIsPinned) {
  auto identity = identity_with_seed(1);
  const std::string key_a = identity_with_seed(3)->public_key_b64();
  const std::string key_b = identity_with_seed(4)->public_key_b64();
  EXPECT_FALSE(identity->observe_peer_advertised_key(kHost, "not a key"));
  EXPECT_EQ(identity->observe_peer_advertised_key(kHost, " " + key_a + " "), key_a);
  EXPECT_FALSE(identity->observe_peer_advertised_key(kHost, key_a));
  EXPECT_FALSE(identity->observe_peer_advertised_key(kHost, key_b));
  EXPECT_EQ(identity->pinned_key(kHost), key_a);
}

}  // namespace
}  // namespace zv::e2ee

#include "core/rpc/e2ee/cipher_channel.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/rpc/e2ee/test_support.hpp"
#include "core/runtime/base64.hpp"

namespace zv::e2ee {
namespace {

const Uuid kKx = *Uuid::parse("5b0c7e52-3c1f-4a8e-9d2b-6f1e0a9c4d37");
const Uuid kInitiator = *Uuid::parse("11111111-2222-4333-8444-555555555555");
const Uuid kResponder = *Uuid::parse("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");
constexpr std::string_view kInitiatorPriv = "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a";
constexpr std::string_view kResponderPriv = "5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb";

struct Pair {
  KxContext kx;
  std::shared_ptr<RpcCipherChannel> initiator;
  std::shared_ptr<RpcCipherChannel> responder;
};

Pair make_pair() {
  auto a = crypto::X25519Key::from_private(test::unhex_array<32>(kInitiatorPriv));
  auto b = crypto::X25519Key::from_private(test::unhex_array<32>(kResponderPriv));
  Pair p;
  p.kx = {kKx, kInitiator, kResponder, base64::encode(a->public_key()), base64::encode(b->public_key())};
  p.initiator = *RpcCipherChannel::derive(*a->agree(b->public_key()), p.kx, true);
  p.responder = *RpcCipherChannel::derive(*b->agree(a->public_key()), p.kx, false);
  return p;
}

TEST(CipherChannel, GoldenVectorsMatchTheOracle) {
  Pair p = make_pair();
  EXPECT_EQ(init_transcript(p.kx),
            "ZVRemote-e2eekx-v1\ninit\n5b0c7e52-3c1f-4a8e-9d2b-6f1e0a9c4d37\n"
            "11111111-2222-4333-8444-555555555555\naaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee\n"
            "hSDwCYkwp1R0i33ctD73Wg2/Og0mOBr066SpjqqbTmo=");
  EXPECT_EQ(resp_transcript(p.kx),
            "ZVRemote-e2eekx-v1\nresp\n5b0c7e52-3c1f-4a8e-9d2b-6f1e0a9c4d37\n"
            "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee\n11111111-2222-4333-8444-555555555555\n"
            "hSDwCYkwp1R0i33ctD73Wg2/Og0mOBr066SpjqqbTmo=\n3p7bfXt9wbTTW2HC7OQ1Nz+DQ8hbeGdNrfx+FG+IK08=");
  EXPECT_EQ(associated_data(Direction::Request, kKx, kInitiator, kResponder, "req-1", 1),
            "ZVRemote-env-v1|req|5b0c7e52-3c1f-4a8e-9d2b-6f1e0a9c4d37|11111111-2222-4333-8444-555555555555|"
            "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee|req-1|1");
  EXPECT_EQ(test::hex(envelope_nonce(true, Direction::Request, 1)), "015100000000000000000001");
  EXPECT_EQ(test::hex(envelope_nonce(false, Direction::Reply, 0x0102030405060708)), "025200000102030405060708");

  const std::string request = R"({"m":"fs.list","p":"{\"path\":\"/\"}"})";
  const std::string reply = R"({"ok":true,"p":"{}"})";
  auto sealed_request = p.initiator->seal(Direction::Request, kInitiator, kResponder, "req-1", request);
  auto sealed_reply = p.responder->seal(Direction::Reply, kResponder, kInitiator, "req-1", reply);
  ASSERT_TRUE(sealed_request && sealed_reply);
  EXPECT_EQ(sealed_request->seq, 1u);
  EXPECT_EQ(sealed_reply->seq, 1u);  // each side counts from 1; the nonces still differ

  const std::string oracle = test::run_python(
      "import base64, hashlib\n"
      "from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey\n"
      "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
      "from cryptography.hazmat.primitives.kdf.hkdf import HKDF\n"
      "from cryptography.hazmat.primitives import hashes\n"
      "from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat\n"
      "a = X25519PrivateKey.from_private_bytes(bytes.fromhex('" + std::string(kInitiatorPriv) + "'))\n"
      "b = X25519PrivateKey.from_private_bytes(bytes.fromhex('" + std::string(kResponderPriv) + "'))\n"
      "pa = base64.b64encode(a.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw)).decode()\n"
      "pb = base64.b64encode(b.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw)).decode()\n"
      "kx, ini, res = '" + kKx.to_string() + "', '" + kInitiator.to_string() + "', '" + kResponder.to_string() + "'\n"
      "ctx = '\\n'.join(['ZVRemote-hkdfsalt-v1', kx, ini, res, pa, pb]).encode()\n"
      "shared = a.exchange(b.public_key())\n"
      "okm = HKDF(hashes.SHA256(), 64, hashlib.sha256(ctx).digest(), b'ZVRemote-hkdfkeys-v1').derive(shared)\n"
      "def seal(key, role, d, word, sender, recipient, pt):\n"
      "    nonce = bytes([role, d, 0, 0]) + (1).to_bytes(8, 'big')\n"
      "    aad = '|'.join(['ZVRemote-env-v1', word, kx, sender, recipient, 'req-1', '1']).encode()\n"
      "    return base64.b64encode(AESGCM(key).encrypt(nonce, bytes.fromhex(pt), aad)).decode()\n"
      "print(seal(okm[:32], 1, 0x51, 'req', ini, res, '" + test::hex(crypto::as_bytes(request)) + "'))\n"
      "print(seal(okm[32:], 2, 0x52, 'rep', res, ini, '" + test::hex(crypto::as_bytes(reply)) + "'))\n");
  EXPECT_EQ(oracle, base64::encode(crypto::as_bytes(sealed_request->ct.bytes)) + "\n" +
                        base64::encode(crypto::as_bytes(sealed_reply->ct.bytes)) + "\n");

  EXPECT_EQ(p.responder->open(Direction::Request, kInitiator, kResponder, "req-1", *sealed_request), request);
  EXPECT_EQ(p.initiator->open(Direction::Reply, kResponder, kInitiator, "req-1", *sealed_reply), reply);
}

TEST(CipherChannel, ReplayWindow) {
  constexpr std::string_view kReplay = "检测到重放或过期的端到端加密消息，已拒绝";
  struct Step {
    std::uint64_t seq;
    bool opens;
  };
  const std::vector<std::vector<Step>> tables = {
      {{5, true}, {3, true}, {4, true}, {3, false}, {5, false}},
      {{2000, true}, {976, false}, {977, true}, {977, false}, {1999, true}},
      {{1, true}, {1, false}, {3000, true}, {1977, true}, {1976, false}, {1, false}},
      {{0, false}},
  };
  for (const auto& table : tables) {
    Pair p = make_pair();
    for (Step step : table) {
      SCOPED_TRACE(step.seq);
      p.initiator->set_next_send_seq(step.seq);
      auto sealed = p.initiator->seal(Direction::Request, kInitiator, kResponder, "r", "{}");
      if (step.seq == 0) {
        EXPECT_EQ(sealed.error().message, "E2EE sequence counter exhausted");
        sealed = E2eeRpcEnvelope{1, kKx, 0, {std::string(16, '\0')}};
      }
      auto opened = p.responder->open(Direction::Request, kInitiator, kResponder, "r", *sealed);
      if (step.opens) {
        EXPECT_TRUE(opened);
      } else {
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().message, kReplay);
      }
    }
  }
  ReplayWindow window;
  EXPECT_TRUE(window.record(7));
  EXPECT_FALSE(window.record(7));  // the check after decryption is what stops a concurrent twin
}

// A peer's envelope opens whatever JSON form the base64 of its ciphertext takes (characters escaped, white space
// around it); a ciphertext text that is not base64 still reads as an envelope and is refused where it opens.
TEST(CipherChannel, CiphertextTextForms) {
  const std::string plain = "{\"m\":\"x\",\"p\":\"" + std::string(300, 'q') + "\"}";
  const auto sealed = *make_pair().initiator->seal(Direction::Request, kInitiator, kResponder, "req-1", plain);
  const std::string b64 = base64::encode(crypto::as_bytes(sealed.ct.bytes));
  const auto escaped_at = [&](std::size_t at) {
    return b64.substr(0, at) + fmt::format("\\u{:04x}", static_cast<unsigned>(b64[at])) + b64.substr(at + 1);
  };
  struct Case {
    const char* name;
    std::string ct;
    std::string_view error;  // empty: opens
  };
  const Case cases[] = {
      {"as written", b64, ""},
      {"first character escaped", escaped_at(0), ""},
      {"a character far in escaped", escaped_at(250), ""},
      {"white space around", " \\n\\t" + b64 + "\\r\\u00a0", ""},
      {"white space inside", b64.substr(0, 8) + " " + b64.substr(8), "端到端加密载荷编码无效"},
      {"one character short", b64.substr(1), "端到端加密载荷编码无效"},
      {"a character outside the alphabet", "*" + b64.substr(1), "端到端加密载荷编码无效"},
  };
  const std::string written = write_envelope(sealed);
  const std::string written_ct = "\"ct\":\"" + b64 + "\"";
  ASSERT_NE(written.find(written_ct), std::string::npos);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = written;
    text.replace(text.find(written_ct), written_ct.size(), "\"ct\":\"" + c.ct + "\"");
    auto read = read_envelope(text);
    ASSERT_TRUE(read) << read.error().message;
    auto opened = make_pair().responder->open(Direction::Request, kInitiator, kResponder, "req-1", *read);
    if (c.error.empty()) {
      EXPECT_EQ(opened, plain);
    } else {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error().message, c.error);
    }
  }
}

TEST(CipherChannel, TamperingAnyAuthenticatedFieldFails) {
  constexpr std::string_view kIntegrity = "端到端加密校验失败：数据完整性或来源验证未通过";
  const Uuid other = *Uuid::parse("99999999-2222-4333-8444-555555555555");
  Pair p = make_pair();
  auto sealed = *p.initiator->seal(Direction::Request, kInitiator, kResponder, "req-1", "{\"m\":\"x\",\"p\":\"{}\"}");
  E2eeRpcEnvelope later_seq = sealed;
  later_seq.seq = 2;
  E2eeRpcEnvelope flipped = sealed;
  flipped.ct.bytes[3] ^= 1;
  E2eeRpcEnvelope v2 = sealed;
  v2.v = 2;
  v2.seq = 0;  // the version check comes before the sequence check
  E2eeRpcEnvelope other_kx = sealed;
  other_kx.kx_id = other;
  E2eeRpcEnvelope not_base64 = sealed;
  not_base64.ct = {{}, false};
  E2eeRpcEnvelope too_short = sealed;
  too_short.ct = {std::string(15, '\0')};

  struct Case {
    const char* name;
    Direction direction;
    Uuid sender;
    Uuid recipient;
    std::string_view request_id;
    const E2eeRpcEnvelope* envelope;
    std::string_view error;
  };
  const Case cases[] = {
      {"request id", Direction::Request, kInitiator, kResponder, "req-2", &sealed, kIntegrity},
      {"direction", Direction::Reply, kInitiator, kResponder, "req-1", &sealed, kIntegrity},
      {"sender", Direction::Request, other, kResponder, "req-1", &sealed, kIntegrity},
      {"recipient", Direction::Request, kInitiator, other, "req-1", &sealed, kIntegrity},
      {"swapped devices", Direction::Request, kResponder, kInitiator, "req-1", &sealed, kIntegrity},
      {"sequence", Direction::Request, kInitiator, kResponder, "req-1", &later_seq, kIntegrity},
      {"ciphertext", Direction::Request, kInitiator, kResponder, "req-1", &flipped, kIntegrity},
      {"shorter than a tag", Direction::Request, kInitiator, kResponder, "req-1", &too_short, kIntegrity},
      {"not base64", Direction::Request, kInitiator, kResponder, "req-1", &not_base64, "端到端加密载荷编码无效"},
      {"version", Direction::Request, kInitiator, kResponder, "req-1", &v2, "E2EE envelope version or channel mismatch"},
      {"channel", Direction::Request, kInitiator, kResponder, "req-1", &other_kx,
       "E2EE envelope version or channel mismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto opened = p.responder->open(c.direction, c.sender, c.recipient, c.request_id, *c.envelope);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, c.error);
  }
  // None of the failures moved the window: the genuine envelope still opens, once.
  EXPECT_TRUE(p.responder->open(Direction::Request, kInitiator, kResponder, "req-1", sealed));
  // The initiator cannot open what it sealed itself: the keys are one per direction.
  auto own = *p.initiator->seal(Direction::Request, kInitiator, kResponder, "req-1", "{}");
  EXPECT_FALSE(p.initiator->open(Direction::Request, kInitiator, kResponder, "req-1", own));
}

}  // namespace
}  // namespace zv::e2ee

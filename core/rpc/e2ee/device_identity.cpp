#include "core/rpc/e2ee/device_identity.hpp"

#include <openssl/crypto.h>

#include <algorithm>

#include "core/messages/json_reader.hpp"
#include "core/rpc/e2ee/labels.hpp"
#include "core/runtime/base64.hpp"
#include "core/runtime/random.hpp"
#include "core/runtime/text.hpp"
#include "core/runtime/trace.hpp"

namespace zv::e2ee {
namespace {

constexpr std::string_view kPinnedMismatchLong =
    "设备端到端安全密钥不匹配，已阻断疑似中间人劫持连接（如曾重装该设备，请在设备列表中将其删除后重新登录）";
constexpr std::string_view kPinnedMismatchRace = "设备端到端安全密钥不匹配";
constexpr std::string_view kKeyEncoding = "端到端安全校验失败：设备公钥编码格式无效";
constexpr std::string_view kKeyLength = "端到端安全校验失败：Ed25519 设备公钥长度无效";

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

// The user-facing texts that differ between SDP and transcript verification.
struct DeviceIdentity::VerifyTexts {
  std::string_view missing;
  std::string_view signature_encoding;
  std::string_view signature_length;
  std::string_view bad_signature;
};

std::optional<std::string> canonical_key_text(std::string_view text) {
  auto bytes = base64::decode(text::trim(text));
  if (!bytes || bytes->size() != 32) return std::nullopt;
  return base64::encode(*bytes);
}

std::vector<std::string> sdp_fingerprints(std::string_view sdp) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  while (start <= sdp.size()) {
    std::size_t end = sdp.find('\n', start);
    if (end == std::string_view::npos) end = sdp.size();
    std::string_view line = sdp.substr(start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = text::trim(line);
    if (line.size() < 14 || !(line.starts_with("a=fingerprint:") || line.starts_with("A=FINGERPRINT:"))) continue;
    auto words = text::split_white_space(line.substr(14));
    if (words.size() < 2) continue;
    entries.push_back(text::ascii_lower(words[0]) + " " + upper_ascii(words[1]));
  }
  std::sort(entries.begin(), entries.end());
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  return entries;
}

std::string sdp_signing_message(std::string_view label, const Uuid& id, std::string_view kind, const Uuid& signer,
                                const Uuid& recipient, std::string_view sdp) {
  std::string fingerprints;
  for (const auto& entry : sdp_fingerprints(sdp)) {
    if (!fingerprints.empty()) fingerprints += ',';
    fingerprints += entry;
  }
  std::string message(label);
  for (const std::string& line : {id.to_string(), text::ascii_lower(text::trim(kind)), signer.to_string(),
                                  recipient.to_string(), fingerprints, crypto::sha256_hex(crypto::as_bytes(sdp))}) {
    message += '\n';
    message += line;
  }
  return message;
}

Result<std::shared_ptr<DeviceIdentity>> DeviceIdentity::new_random(RandomSource random) {
  crypto::Bytes32 seed{};
  if (!random(seed)) return fail("failed to generate Ed25519 random seed");
  auto key = crypto::Ed25519Key::from_seed(seed);
  OPENSSL_cleanse(seed.data(), seed.size());
  if (!key) return fail("failed to initialize Ed25519 keypair");
  return std::shared_ptr<DeviceIdentity>(new DeviceIdentity(std::move(*key)));
}

std::shared_ptr<const crypto::Ed25519Key> DeviceIdentity::current_key() const {
  std::shared_lock lock(key_mutex_);
  return key_;
}

std::string DeviceIdentity::public_key_b64() const { return base64::encode(current_key()->public_key()); }

Result<SeedAndPins> DeviceIdentity::set_seed_and_pins(std::string_view seed_b64, std::string_view pins_json) {
  auto seed = base64::decode(text::trim(seed_b64));
  if (!seed) return fail("invalid base64 Ed25519 seed");
  if (seed->size() != 32) {
    OPENSSL_cleanse(seed->data(), seed->size());
    return fail("Ed25519 seed must be exactly 32 bytes");
  }
  auto key = crypto::Ed25519Key::from_seed(std::span<const std::uint8_t, 32>(seed->data(), 32));
  OPENSSL_cleanse(seed->data(), seed->size());
  if (!key) return fail("invalid Ed25519 seed bytes");

  SeedAndPins result{base64::encode((*key)->public_key()), {}};
  {
    std::unique_lock lock(key_mutex_);
    key_ = std::move(*key);
  }
  result.pin_problems = merge_pins(pins_json);
  for (const auto& problem : result.pin_problems) {
    runtime::trace::warn("e2ee", "Pinned identity keys not taken", {{"problem", problem}});
  }
  return result;
}

std::vector<std::string> DeviceIdentity::merge_pins(std::string_view pins_json) {
  std::vector<std::string> problems;
  const std::string_view text = text::trim(pins_json);
  if (text.empty()) return problems;

  // Read member by member: a store damaged half-way still yields the members before the damage.
  std::vector<std::pair<Uuid, std::string>> taken;
  messages::json::Reader reader(text);
  if (reader.begin_object({"a map"})) {
    bool first = true;
    std::string_view key;
    while (reader.next_member(first, key) == 1) {
      const std::string name(key);
      std::string value;
      if (!reader.read_string(value)) break;
      auto id = Uuid::parse(text::trim(name));
      auto canonical = canonical_key_text(value);
      if (!id || !canonical) {
        problems.push_back("skipped the entry \"" + name + "\": " + (id ? "not a 32-byte key" : "not a device id"));
        continue;
      }
      taken.emplace_back(*id, std::move(*canonical));
    }
    if (!reader.failed()) reader.finish();
  }
  if (reader.failed()) problems.push_back("damaged pins text: " + reader.error().message());

  std::lock_guard lock(pin_mutex_);
  for (auto& [id, key_text] : taken) pins_[id] = std::move(key_text);
  return problems;
}

SignedBy DeviceIdentity::sign(std::span<const std::uint8_t> message) const {
  auto key = current_key();
  return {base64::encode(key->public_key()), base64::encode(key->sign(message))};
}

SignedBy DeviceIdentity::sign_sdp_with_label(std::string_view label, const Uuid& id, std::string_view kind,
                                             const Uuid& signer, const Uuid& recipient, std::string_view sdp) const {
  return sign(crypto::as_bytes(sdp_signing_message(label, id, kind, signer, recipient, sdp)));
}

SignedBy DeviceIdentity::sign_rtc_sdp(const Uuid& id, std::string_view kind, const Uuid& signer,
                                      const Uuid& recipient, std::string_view sdp) const {
  return sign_sdp_with_label(labels::kSessionSdp, id, kind, signer, recipient, sdp);
}

SignedBy DeviceIdentity::sign_p2p_sdp(const Uuid& id, std::string_view kind, const Uuid& signer,
                                      const Uuid& recipient, std::string_view sdp) const {
  return sign_sdp_with_label(labels::kTunnelSdp, id, kind, signer, recipient, sdp);
}

SignedBy DeviceIdentity::sign_raw_transcript(std::span<const std::uint8_t> transcript) const {
  return sign(transcript);
}

PinResult DeviceIdentity::verify_and_pin(const VerifyTexts& texts, const Uuid& peer,
                                         std::span<const std::uint8_t> message, std::string_view signer_pubkey,
                                         std::string_view signature) {
  const std::string_view key_text = text::trim(signer_pubkey);
  const std::string_view sig_text = text::trim(signature);
  if (key_text.empty() || sig_text.empty()) return fail(std::string(texts.missing));
  auto key = base64::decode(key_text);
  if (!key) return fail(std::string(kKeyEncoding));
  if (key->size() != 32) return fail(std::string(kKeyLength));
  const std::string canonical = base64::encode(*key);
  auto sig = base64::decode(sig_text);
  if (!sig) return fail(std::string(texts.signature_encoding));
  if (sig->size() != 64) return fail(std::string(texts.signature_length));
  {
    std::lock_guard lock(pin_mutex_);
    if (auto it = pins_.find(peer); it != pins_.end() && it->second != canonical) {
      return fail(std::string(kPinnedMismatchLong));
    }
  }
  crypto::Bytes32 public_key{};
  std::copy(key->begin(), key->end(), public_key.begin());
  crypto::Signature sig_bytes{};
  std::copy(sig->begin(), sig->end(), sig_bytes.begin());
  if (!crypto::ed25519_verify(public_key, message, sig_bytes)) return fail(std::string(texts.bad_signature));

  std::lock_guard lock(pin_mutex_);
  auto [it, inserted] = pins_.try_emplace(peer, canonical);
  if (inserted) return std::optional<std::string>(canonical);
  if (it->second != canonical) return fail(std::string(kPinnedMismatchRace));
  return std::optional<std::string>();
}

PinResult DeviceIdentity::verify_and_pin_sdp(std::string_view label, const Uuid& id, std::string_view kind,
                                             const Uuid& peer, const Uuid& local, std::string_view sdp,
                                             std::string_view signer_pubkey, std::string_view sdp_sig) {
  static constexpr VerifyTexts kSdpTexts{
      "端到端安全校验失败：对端 SDP 未携带设备身份签名（请升级两端客户端）",
      "端到端安全校验失败：SDP 签名编码格式无效",
      "端到端安全校验失败：Ed25519 SDP 签名长度无效",
      "端到端安全校验失败：WebRTC SDP 证书指纹签名验证不通过",
  };
  if (sdp_fingerprints(sdp).empty()) return fail("端到端安全校验失败：WebRTC SDP 缺少 DTLS 证书指纹");
  const std::string message = sdp_signing_message(label, id, kind, peer, local, sdp);
  return verify_and_pin(kSdpTexts, peer, crypto::as_bytes(message), signer_pubkey, sdp_sig);
}

PinResult DeviceIdentity::verify_and_pin_rtc_sdp(const Uuid& id, std::string_view kind, const Uuid& peer,
                                                 const Uuid& local, std::string_view sdp,
                                                 std::string_view signer_pubkey, std::string_view sdp_sig) {
  return verify_and_pin_sdp(labels::kSessionSdp, id, kind, peer, local, sdp, signer_pubkey, sdp_sig);
}

PinResult DeviceIdentity::verify_and_pin_p2p_sdp(const Uuid& id, std::string_view kind, const Uuid& peer,
                                                 const Uuid& local, std::string_view sdp,
                                                 std::string_view signer_pubkey, std::string_view sdp_sig) {
  return verify_and_pin_sdp(labels::kTunnelSdp, id, kind, peer, local, sdp, signer_pubkey, sdp_sig);
}

PinResult DeviceIdentity::verify_and_pin_raw_transcript(const Uuid& peer, std::span<const std::uint8_t> transcript,
                                                        std::string_view signer_pubkey, std::string_view sig) {
  static constexpr VerifyTexts kTranscriptTexts{
      "端到端安全校验失败：对端未携带设备身份签名（请升级两端客户端）",
      "端到端安全校验失败：签名编码格式无效",
      "端到端安全校验失败：Ed25519 签名长度无效",
      "端到端安全校验失败：设备身份签名验证不通过",
  };
  return verify_and_pin(kTranscriptTexts, peer, transcript, signer_pubkey, sig);
}

std::optional<std::string> DeviceIdentity::observe_peer_advertised_key(const Uuid& peer, std::string_view key_text) {
  auto canonical = canonical_key_text(key_text);
  if (!canonical) return std::nullopt;
  std::lock_guard lock(pin_mutex_);
  auto [it, inserted] = pins_.try_emplace(peer, *canonical);
  if (inserted) return canonical;
  if (it->second != *canonical) {
    runtime::trace::warn("e2ee",
                         "Peer advertised a different identity_pubkey than locally pinned TOFU key; keeping pinned key",
                         {{"peer_id", peer.to_string()}});
  }
  return std::nullopt;
}

void DeviceIdentity::clear_pinned_peer(const Uuid& peer) {
  std::lock_guard lock(pin_mutex_);
  pins_.erase(peer);
}

std::optional<std::string> DeviceIdentity::pinned_key(const Uuid& peer) const {
  std::lock_guard lock(pin_mutex_);
  if (auto it = pins_.find(peer); it != pins_.end()) return it->second;
  return std::nullopt;
}

}  // namespace zv::e2ee

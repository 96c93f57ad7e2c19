#include "core/rtc/srtp_aead.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "core/rtc/byte_order.hpp"

namespace zv::rtc {
namespace {

constexpr std::size_t kKey = 16;
constexpr std::size_t kSalt = 12;
constexpr std::size_t kTag = 16;
constexpr std::size_t kRtcpHeader = 8;
constexpr std::uint32_t kMaxRtcpIndex = 0x7FFFFFFF;

using bytes::read32;
using bytes::write32;

using Iv = std::array<std::uint8_t, 12>;

// The AES-CM key derivation with a derivation rate of 0: the master key run in counter mode from the master salt
// (padded to 112 bits) with the label in its eighth byte.
bool derive(std::span<const std::uint8_t> master_key, std::span<const std::uint8_t> master_salt, std::uint8_t label,
            std::span<std::uint8_t> out) {
  std::array<std::uint8_t, 16> counter{};
  std::copy(master_salt.begin(), master_salt.end(), counter.begin());
  counter[7] ^= label;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx) return false;
  std::vector<std::uint8_t> zeros(out.size(), 0);
  int n = 0;
  const bool ok = EVP_EncryptInit_ex(ctx, EVP_aes_128_ctr(), nullptr, master_key.data(), counter.data()) == 1 &&
                  EVP_EncryptUpdate(ctx, out.data(), &n, zeros.data(), int(zeros.size())) == 1 &&
                  std::size_t(n) == out.size();
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

}  // namespace

// The session keys of one kind of packet, each with its cipher context keyed once.
struct AeadGcmSrtp::Keys {
  struct Half {
    std::array<std::uint8_t, kSalt> salt{};
    EVP_CIPHER_CTX* encrypt = nullptr;
    EVP_CIPHER_CTX* decrypt = nullptr;
  };
  Half rtp, rtcp;

  ~Keys() {
    for (Half* h : {&rtp, &rtcp}) {
      EVP_CIPHER_CTX_free(h->encrypt);
      EVP_CIPHER_CTX_free(h->decrypt);
      OPENSSL_cleanse(h->salt.data(), h->salt.size());
    }
  }

  static bool make(std::span<const std::uint8_t> key, std::span<const std::uint8_t> salt, std::uint8_t key_label,
                   std::uint8_t salt_label, Half& half) {
    std::array<std::uint8_t, kKey> session_key{};
    bool ok = derive(key, salt, key_label, session_key) && derive(key, salt, salt_label, half.salt);
    half.encrypt = EVP_CIPHER_CTX_new();
    half.decrypt = EVP_CIPHER_CTX_new();
    ok = ok && half.encrypt && half.decrypt &&
         EVP_EncryptInit_ex(half.encrypt, EVP_aes_128_gcm(), nullptr, session_key.data(), nullptr) == 1 &&
         EVP_DecryptInit_ex(half.decrypt, EVP_aes_128_gcm(), nullptr, session_key.data(), nullptr) == 1;
    OPENSSL_cleanse(session_key.data(), session_key.size());
    return ok;
  }
};

namespace {

// Encrypts data in place and writes the tag behind it.
bool seal_in_place(EVP_CIPHER_CTX* ctx, const Iv& iv, std::span<const std::uint8_t> aad1, std::span<const std::uint8_t> aad2,
          std::span<std::uint8_t> data, std::uint8_t* tag) {
  int n = 0;
  if (EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv.data()) != 1) return false;
  if (EVP_EncryptUpdate(ctx, nullptr, &n, aad1.data(), int(aad1.size())) != 1) return false;
  if (!aad2.empty() && EVP_EncryptUpdate(ctx, nullptr, &n, aad2.data(), int(aad2.size())) != 1) return false;
  if (!data.empty() && EVP_EncryptUpdate(ctx, data.data(), &n, data.data(), int(data.size())) != 1) return false;
  if (EVP_EncryptFinal_ex(ctx, data.data() + data.size(), &n) != 1) return false;
  return EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, int(kTag), tag) == 1;
}

// Decrypts data in place when the tag behind it is right.
bool open_in_place(EVP_CIPHER_CTX* ctx, const Iv& iv, std::span<const std::uint8_t> aad1, std::span<const std::uint8_t> aad2,
          std::span<std::uint8_t> data, const std::uint8_t* tag) {
  int n = 0;
  if (EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, iv.data()) != 1) return false;
  if (EVP_DecryptUpdate(ctx, nullptr, &n, aad1.data(), int(aad1.size())) != 1) return false;
  if (!aad2.empty() && EVP_DecryptUpdate(ctx, nullptr, &n, aad2.data(), int(aad2.size())) != 1) return false;
  if (!data.empty() && EVP_DecryptUpdate(ctx, data.data(), &n, data.data(), int(data.size())) != 1) return false;
  if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, int(kTag), const_cast<std::uint8_t*>(tag)) != 1) return false;
  return EVP_DecryptFinal_ex(ctx, data.data() + data.size(), &n) == 1;
}

// The RTP IV (RFC 7714 8.1): 00 00, SSRC, rollover counter, sequence number, under the session salt.
Iv rtp_iv(const std::array<std::uint8_t, kSalt>& salt, std::uint32_t ssrc, std::uint64_t index) {
  Iv iv{};
  write32(iv.data() + 2, ssrc);
  write32(iv.data() + 6, std::uint32_t(index >> 16));
  iv[10] = std::uint8_t(index >> 8);
  iv[11] = std::uint8_t(index);
  for (std::size_t i = 0; i < iv.size(); ++i) iv[i] ^= salt[i];
  return iv;
}

// The SRTCP IV (RFC 7714 9.1): 00 00, SSRC, 00 00, the 31-bit index, under the session salt.
Iv rtcp_iv(const std::array<std::uint8_t, kSalt>& salt, std::uint32_t ssrc, std::uint32_t index) {
  Iv iv{};
  write32(iv.data() + 2, ssrc);
  write32(iv.data() + 8, index);
  for (std::size_t i = 0; i < iv.size(); ++i) iv[i] ^= salt[i];
  return iv;
}

// Where an RTP packet's payload starts: after the fixed header, the sources and the extension; none when the
// packet is shorter than they say.
std::optional<std::size_t> rtp_header_size(std::span<const std::uint8_t> p) {
  if (p.size() < 12 || (p[0] >> 6) != 2) return std::nullopt;
  std::size_t size = 12 + 4 * std::size_t(p[0] & 0x0F);
  if (p[0] & 0x10) {
    if (p.size() < size + 4) return std::nullopt;
    size += 4 + 4 * std::size_t(p[size + 2] << 8 | p[size + 3]);
  }
  if (size > p.size()) return std::nullopt;
  return size;
}

}  // namespace

bool ReplayWindow::fresh(std::uint64_t index) const {
  if (!newest_ || index > *newest_) return true;
  if (*newest_ - index >= size_) return false;
  return !(bits_[(index / 64) % bits_.size()] >> (index % 64) & 1);
}

void ReplayWindow::mark(std::uint64_t index) {
  if (newest_ && index > *newest_) {
    // Clear what the window moves over.
    if (index - *newest_ >= size_) {
      std::fill(bits_.begin(), bits_.end(), 0);
    } else {
      for (std::uint64_t i = *newest_ + 1; i <= index; ++i) bits_[(i / 64) % bits_.size()] &= ~(1ull << (i % 64));
    }
  }
  if (!newest_ || index > *newest_) newest_ = index;
  bits_[(index / 64) % bits_.size()] |= 1ull << (index % 64);
}

Result<std::unique_ptr<AeadGcmSrtp>> AeadGcmSrtp::create(std::span<const std::uint8_t> key_and_salt,
                                                         std::size_t replay_window) {
  if (key_and_salt.size() != kKey + kSalt) return fail("SRTP: key and salt of the wrong length");
  const auto key = key_and_salt.first(kKey);
  const auto salt = key_and_salt.subspan(kKey);
  auto keys = std::make_unique<Keys>();
  if (!Keys::make(key, salt, 0x00, 0x02, keys->rtp) || !Keys::make(key, salt, 0x03, 0x05, keys->rtcp)) {
    return fail("SRTP: key derivation failed");
  }
  return std::unique_ptr<AeadGcmSrtp>(new AeadGcmSrtp(std::move(keys), replay_window));
}

AeadGcmSrtp::AeadGcmSrtp(std::unique_ptr<Keys> keys, std::size_t replay_window)
    : keys_(std::move(keys)), replay_window_(replay_window) {}

AeadGcmSrtp::~AeadGcmSrtp() = default;

std::optional<std::uint64_t> AeadGcmSrtp::estimate_index(const RtpSource& s, std::uint16_t seq) {
  std::int64_t roc = s.roc;
  if (s.highest_sequence < 32768) {
    if (int(seq) - int(s.highest_sequence) > 32768) --roc;
  } else if (int(s.highest_sequence) - 32768 > int(seq)) {
    ++roc;
  }
  if (roc < 0 || roc > 0xFFFFFFFF) return std::nullopt;
  return std::uint64_t(roc) << 16 | seq;
}

void AeadGcmSrtp::note_sent_or_received(RtpSource& source, std::uint64_t index) {
  source.seen.mark(index);
  const auto roc = std::uint32_t(index >> 16);
  const auto seq = std::uint16_t(index);
  if (roc > source.roc || (roc == source.roc && seq > source.highest_sequence)) {
    source.roc = roc;
    source.highest_sequence = seq;
  }
}

AeadGcmSrtp::RtpSource* AeadGcmSrtp::rtp_source(std::uint32_t ssrc) {
  auto it = rtp_.find(ssrc);
  if (it != rtp_.end()) return &it->second;
  return nullptr;
}

AeadGcmSrtp::RtcpSource* AeadGcmSrtp::rtcp_source(std::uint32_t ssrc) {
  auto it = rtcp_.find(ssrc);
  if (it != rtcp_.end()) return &it->second;
  if (rtcp_.size() >= kMaxSources) return nullptr;
  return &rtcp_.emplace(ssrc, RtcpSource{1, ReplayWindow(replay_window_)}).first->second;
}

Result<std::size_t> AeadGcmSrtp::protect_rtp(std::span<std::uint8_t> buffer, std::size_t length) {
  if (length + kTag > buffer.size()) return fail("SRTP: no room");
  const auto header = rtp_header_size(buffer.first(length));
  if (!header) return fail("SRTP: not an RTP packet");
  const std::uint32_t ssrc = read32(buffer, 8);
  const std::uint16_t seq = std::uint16_t(buffer[2] << 8 | buffer[3]);
  RtpSource* source = rtp_source(ssrc);
  if (!source) {
    if (rtp_.size() >= kMaxSources) return fail("SRTP: too many sources");
    source = &rtp_.emplace(ssrc, RtpSource{0, seq, ReplayWindow(replay_window_)}).first->second;
  }
  const auto index = estimate_index(*source, seq);
  // A number used twice would reuse the cipher's nonce.
  if (!index || !source->seen.fresh(*index)) return fail("SRTP: sequence number already used");
  const Iv iv = rtp_iv(keys_->rtp.salt, ssrc, *index);
  if (!seal_in_place(keys_->rtp.encrypt, iv, buffer.first(*header), {}, buffer.subspan(*header, length - *header),
            buffer.data() + length)) {
    return fail("SRTP: encryption failed");
  }
  note_sent_or_received(*source, *index);
  return length + kTag;
}

std::expected<std::size_t, SrtpSession::Drop> AeadGcmSrtp::unprotect_rtp(std::span<std::uint8_t> packet) {
  if (packet.size() < kTag) return std::unexpected(SrtpSession::Drop::Malformed);
  const auto header = rtp_header_size(packet.first(packet.size() - kTag));
  if (!header) return std::unexpected(SrtpSession::Drop::Malformed);
  const std::uint32_t ssrc = read32(packet, 8);
  const std::uint16_t seq = std::uint16_t(packet[2] << 8 | packet[3]);
  RtpSource* source = rtp_source(ssrc);
  const RtpSource first{0, seq, ReplayWindow(0)};
  const auto index = estimate_index(source ? *source : first, seq);
  if (!index || (source && !source->seen.fresh(*index))) return std::unexpected(SrtpSession::Drop::Replay);
  if (!source && rtp_.size() >= kMaxSources) return std::unexpected(SrtpSession::Drop::Malformed);
  const std::size_t plain = packet.size() - kTag;
  const Iv iv = rtp_iv(keys_->rtp.salt, ssrc, *index);
  if (!open_in_place(keys_->rtp.decrypt, iv, packet.first(*header), {}, packet.subspan(*header, plain - *header),
            packet.data() + plain)) {
    return std::unexpected(SrtpSession::Drop::Authentication);
  }
  // Only a packet that authenticated may change what is kept.
  if (!source) source = &rtp_.emplace(ssrc, RtpSource{0, seq, ReplayWindow(replay_window_)}).first->second;
  note_sent_or_received(*source, *index);
  return plain;
}

Result<std::size_t> AeadGcmSrtp::protect_rtcp(std::span<std::uint8_t> buffer, std::size_t length) {
  if (length < kRtcpHeader || length + kTag + 4 > buffer.size()) return fail("SRTCP: no room");
  const std::uint32_t ssrc = read32(buffer, 4);
  RtcpSource* source = rtcp_source(ssrc);
  if (!source) return fail("SRTCP: too many sources");
  if (source->next_index > kMaxRtcpIndex) return fail("SRTCP: the key has protected all it may");
  const std::uint32_t index = source->next_index;
  std::array<std::uint8_t, 4> word{};
  write32(word.data(), 0x80000000u | index);  // encrypted
  const Iv iv = rtcp_iv(keys_->rtcp.salt, ssrc, index);
  if (!seal_in_place(keys_->rtcp.encrypt, iv, buffer.first(kRtcpHeader), word, buffer.subspan(kRtcpHeader, length - kRtcpHeader),
            buffer.data() + length)) {
    return fail("SRTCP: encryption failed");
  }
  ++source->next_index;
  std::memcpy(buffer.data() + length + kTag, word.data(), word.size());
  return length + kTag + 4;
}

std::expected<std::size_t, SrtpSession::Drop> AeadGcmSrtp::unprotect_rtcp(std::span<std::uint8_t> packet) {
  if (packet.size() < kRtcpHeader + kTag + 4) return std::unexpected(SrtpSession::Drop::Malformed);
  const std::size_t plain = packet.size() - kTag - 4;
  std::array<std::uint8_t, 4> word{};
  std::memcpy(word.data(), packet.data() + plain + kTag, word.size());
  const std::uint32_t e_and_index = read32(word, 0);
  const std::uint32_t index = e_and_index & kMaxRtcpIndex;
  const std::uint32_t ssrc = read32(packet, 4);
  auto found = rtcp_.find(ssrc);
  if (found != rtcp_.end() && !found->second.seen.fresh(index)) return std::unexpected(SrtpSession::Drop::Replay);
  if (found == rtcp_.end() && rtcp_.size() >= kMaxSources) return std::unexpected(SrtpSession::Drop::Malformed);
  const Iv iv = rtcp_iv(keys_->rtcp.salt, ssrc, index);
  const bool encrypted = e_and_index & 0x80000000u;
  // Unencrypted SRTCP authenticates the whole packet as associated data.
  const bool ok = encrypted ? open_in_place(keys_->rtcp.decrypt, iv, packet.first(kRtcpHeader), word,
                                   packet.subspan(kRtcpHeader, plain - kRtcpHeader), packet.data() + plain)
                            : open_in_place(keys_->rtcp.decrypt, iv, packet.first(plain), word, {}, packet.data() + plain);
  if (!ok) return std::unexpected(SrtpSession::Drop::Authentication);
  if (found == rtcp_.end()) found = rtcp_.emplace(ssrc, RtcpSource{1, ReplayWindow(replay_window_)}).first;
  found->second.seen.mark(index);
  return plain;
}

}  // namespace zv::rtc

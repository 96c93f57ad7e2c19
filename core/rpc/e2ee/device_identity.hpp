#pragma once
// The device identity: this installation's long-lived Ed25519 key pair, which signs every session and tunnel
// SDP and every key-exchange transcript, and the peer identity keys pinned on first use.
//
// Key texts are the 32 raw key bytes in padded standard base64 (44 characters); signature texts the 64 raw
// signature bytes in the same base64 (88 characters). A peer's first key that verifies (or that the server
// advertises, or that the application hands back at start) is pinned; every later signature of that device
// must come from the same key. Every operation may be called from any thread.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/rpc/e2ee/crypto.hpp"
#include "core/runtime/random.hpp"
#include "core/runtime/error.hpp"
#include "core/runtime/uuid.hpp"

namespace zv::e2ee {

// A signer's key text and the signature text (`signer_pubkey` and `sdp_sig`, or `sig` for transcripts).
struct SignedBy {
  std::string signer_pubkey;
  std::string signature;
};

// What set_seed_and_pins did: the new public key text, and a line for every part of the pins text that
// was not taken (the existing pins are never dropped for it; the caller should not overwrite its store).
struct SeedAndPins {
  std::string public_key;
  std::vector<std::string> pin_problems;
};

// The newly pinned key text, or nothing when the key was already pinned.
using PinResult = Result<std::optional<std::string>>;

class DeviceIdentity {
 public:
  // Fills its buffer with secure random bytes; false when the source failed.
  using RandomSource = bool (*)(std::span<std::uint8_t>);

  // A fresh random seed from `random` and no pins. Errors: "failed to generate Ed25519 random seed",
  // "failed to initialize Ed25519 keypair".
  static Result<std::shared_ptr<DeviceIdentity>> new_random(RandomSource random = random::try_fill);

  // Replaces the key pair with the one of `seed_b64` (base64 of 32 bytes) and merges `pins_json` (an
  // object from device id text to key text) into the pins. Errors, with the identity unchanged:
  // "invalid base64 Ed25519 seed", "Ed25519 seed must be exactly 32 bytes", "invalid Ed25519 seed bytes".
  // A pins text that is damaged is not an error: the members read before the damage are taken, members
  // with a bad id or key are skipped, pins held already stay, and each problem is reported.
  Result<SeedAndPins> set_seed_and_pins(std::string_view seed_b64, std::string_view pins_json);

  std::string public_key_b64() const;

  // Signs an SDP under the media-session label (`sign_rtc_sdp`) or the tunnel label (`sign_p2p_sdp`).
  // `id` is the session or tunnel id, `kind` "offer" or "answer", `signer` this device.
  SignedBy sign_rtc_sdp(const Uuid& id, std::string_view kind, const Uuid& signer, const Uuid& recipient,
                        std::string_view sdp) const;
  SignedBy sign_p2p_sdp(const Uuid& id, std::string_view kind, const Uuid& signer, const Uuid& recipient,
                        std::string_view sdp) const;
  SignedBy sign_sdp_with_label(std::string_view label, const Uuid& id, std::string_view kind, const Uuid& signer,
                               const Uuid& recipient, std::string_view sdp) const;

  // Verifies a peer's signed SDP (`peer` signed it for `local`) and pins its key on first use. The error
  // texts are the user-facing ones; a failure never changes a pin.
  PinResult verify_and_pin_rtc_sdp(const Uuid& id, std::string_view kind, const Uuid& peer, const Uuid& local,
                                   std::string_view sdp, std::string_view signer_pubkey,
                                   std::string_view sdp_sig);
  PinResult verify_and_pin_p2p_sdp(const Uuid& id, std::string_view kind, const Uuid& peer, const Uuid& local,
                                   std::string_view sdp, std::string_view signer_pubkey,
                                   std::string_view sdp_sig);
  PinResult verify_and_pin_sdp(std::string_view label, const Uuid& id, std::string_view kind, const Uuid& peer,
                               const Uuid& local, std::string_view sdp, std::string_view signer_pubkey,
                               std::string_view sdp_sig);

  // Signs or verifies transcript bytes unchanged (the key exchange builds them).
  SignedBy sign_raw_transcript(std::span<const std::uint8_t> transcript) const;
  PinResult verify_and_pin_raw_transcript(const Uuid& peer, std::span<const std::uint8_t> transcript,
                                          std::string_view signer_pubkey, std::string_view sig);

  // Pins a key that the server advertises for `peer` when none is pinned; a different advertised key is
  // logged and ignored. Returns the newly pinned key text.
  std::optional<std::string> observe_peer_advertised_key(const Uuid& peer, std::string_view key_text);

  void clear_pinned_peer(const Uuid& peer);
  std::optional<std::string> pinned_key(const Uuid& peer) const;

 private:
  struct VerifyTexts;

  explicit DeviceIdentity(std::shared_ptr<const crypto::Ed25519Key> key) : key_(std::move(key)) {}
  std::shared_ptr<const crypto::Ed25519Key> current_key() const;
  SignedBy sign(std::span<const std::uint8_t> message) const;
  PinResult verify_and_pin(const VerifyTexts& texts, const Uuid& peer, std::span<const std::uint8_t> message,
                           std::string_view signer_pubkey, std::string_view signature);
  std::vector<std::string> merge_pins(std::string_view pins_json);

  mutable std::shared_mutex key_mutex_;
  std::shared_ptr<const crypto::Ed25519Key> key_;
  mutable std::mutex pin_mutex_;
  std::map<Uuid, std::string> pins_;
};

// The canonical form of a key text: trimmed, strictly base64-decoded to exactly 32 bytes, re-encoded.
std::optional<std::string> canonical_key_text(std::string_view text);

// The sorted, de-duplicated "algorithm VALUE" entries of the SDP's fingerprint lines.
std::vector<std::string> sdp_fingerprints(std::string_view sdp);

// The seven-line message that an SDP signature covers.
std::string sdp_signing_message(std::string_view label, const Uuid& id, std::string_view kind, const Uuid& signer,
                                const Uuid& recipient, std::string_view sdp);

}  // namespace zv::e2ee

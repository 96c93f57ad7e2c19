#pragma once
// The fixed ASCII labels that every device mixes into its signatures, key derivation and sealed envelopes.
// Both peers must use exactly these values: changing one breaks every exchange with older installations.
#include <string_view>

namespace zv::e2ee::labels {

// Opens the signing message of a media-session offer or answer.
inline constexpr std::string_view kSessionSdp = "ZVRemote-sdp-v1";
// Opens the signing message of a peer-tunnel offer or answer.
inline constexpr std::string_view kTunnelSdp = "ZVRemote-p2p-sdp-v1";
// Opens both key-exchange transcripts.
inline constexpr std::string_view kKxTranscript = "ZVRemote-e2eekx-v1";
// Opens the derivation context whose SHA-256 is the HKDF salt.
inline constexpr std::string_view kHkdfSalt = "ZVRemote-hkdfsalt-v1";
// The HKDF-Expand info of the channel keys.
inline constexpr std::string_view kKeyExpansion = "ZVRemote-hkdfkeys-v1";
// Opens the associated data of every sealed envelope.
inline constexpr std::string_view kEnvelope = "ZVRemote-env-v1";

// Peers check nothing but the bytes, so the lengths are part of the protocol.
static_assert(kSessionSdp.size() == 15);
static_assert(kTunnelSdp.size() == 19);
static_assert(kSessionSdp != kTunnelSdp);
static_assert(kKxTranscript.size() == 18);
static_assert(kHkdfSalt.size() == 20);
static_assert(kKeyExpansion.size() == 20);
static_assert(kEnvelope.size() == 15);

}  // namespace zv::e2ee::labels

#pragma once
// What two peer connections exchange through signalling: descriptions, the state of the exchange, and trickled
// ICE candidates.
#include <cstdint>
#include <optional>
#include <string>

namespace zv::rtc {

enum class SdpType { Offer, Answer };

struct SessionDescriptionText {
  SdpType type = SdpType::Offer;
  std::string sdp;

  friend bool operator==(const SessionDescriptionText&, const SessionDescriptionText&) = default;
};

struct IceCandidateInit {
  std::string candidate;  // "candidate:..." or empty for the end of candidates
  std::optional<std::string> sdp_mid;
  std::optional<std::uint16_t> sdp_mline_index;
  std::optional<std::string> username_fragment;
};

enum class SignalingState { Stable, HaveLocalOffer, HaveRemoteOffer, Closed };

}  // namespace zv::rtc

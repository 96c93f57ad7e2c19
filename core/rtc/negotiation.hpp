#pragma once
// Offer and answer for one peer connection: the signalling state, the descriptions in place, and what a completed
// exchange settles for the transports (DTLS role and fingerprint, ICE role and credentials, SCTP port and message
// size). Only one exchange is supported; renegotiation is refused. Safe from any thread.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/rtc/data_channel.hpp"
#include "core/rtc/sdp.hpp"
#include "core/rtc/session_description.hpp"
#include "core/runtime/error.hpp"

namespace zv::rtc {

// Default SCTP port of the data section, and the message size the peer accepts when it announces none (RFC 8841).
inline constexpr std::uint16_t kDefaultSctpPort = 5000;
inline constexpr std::size_t kDefaultRemoteMaxMessageSize = 65536;

// What our descriptions say about us.
struct LocalIdentity {
  std::string ice_ufrag;
  std::string ice_pwd;
  sdp::Fingerprint fingerprint;
  std::uint64_t session_id = 0;
};

// What offer and answer settled.
struct Negotiated {
  bool dtls_client = true;
  sdp::Fingerprint remote_fingerprint;
  bool ice_controlling = false;  // the offerer controls
  std::string remote_ufrag;
  std::string remote_pwd;
  std::uint16_t remote_sctp_port = kDefaultSctpPort;
  std::size_t remote_max_message_size = kDefaultRemoteMaxMessageSize;
};

// A description that was applied: the candidates it carried, and what the exchange settled when it completed it.
struct Applied {
  std::vector<std::string> candidates;
  std::optional<Negotiated> negotiated;
};

class Negotiation {
 public:
  explicit Negotiation(LocalIdentity local);

  // The text is fixed once created: setting it as the local description keeps every byte, so a signature over it
  // stays valid.
  Result<SessionDescriptionText> create_offer();
  Result<SessionDescriptionText> create_answer();
  // A malformed or unusable description is refused and changes nothing.
  Result<Applied> set_local(const SessionDescriptionText& description);
  Result<Applied> set_remote(const SessionDescriptionText& description);
  // Whether a trickled candidate may be added now: a remote description is in place and the candidate names one of
  // its sections (or none).
  Status check_candidate(const IceCandidateInit& candidate) const;
  void close();

  SignalingState state() const;
  std::optional<SessionDescriptionText> local_description() const;
  std::optional<SessionDescriptionText> remote_description() const;
  const LocalIdentity& local() const { return local_; }

 private:
  sdp::SessionDescription base_description() const;
  sdp::MediaSection data_section(std::string mid, sdp::SetupRole setup) const;

  const LocalIdentity local_;
  mutable std::mutex mutex_;
  SignalingState state_ = SignalingState::Stable;
  bool negotiated_ = false;
  std::optional<SessionDescriptionText> local_text_;
  std::optional<SessionDescriptionText> remote_text_;
  std::optional<sdp::SessionDescription> remote_model_;
};

}  // namespace zv::rtc

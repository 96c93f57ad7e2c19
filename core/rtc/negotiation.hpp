#pragma once
// Offer and answer for one peer connection: the signalling state, the descriptions in place, and what a completed
// exchange settles for the transports (DTLS role and fingerprint, ICE role and credentials, SCTP port and message
// size) and for each media section (codecs, directions, the peer's sources). All sections are bundled on one
// transport. Only one exchange is supported; renegotiation is refused. Safe from any thread.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/rtc/data_channel.hpp"
#include "core/rtc/media_engine.hpp"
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
  std::string cname;  // of our RTP sources
};

// A track we send, as descriptions announce it.
struct LocalMedia {
  MediaKind kind = MediaKind::Video;
  CodecCapability codec;
  std::string track_id;
  std::string stream_id;
  std::uint32_t ssrc = 0;
};

// What offer and answer settled for one media section that was not rejected.
struct NegotiatedMedia {
  std::string mid;
  MediaKind kind = MediaKind::Video;
  // We send: the track (an index into the tracks given to the negotiation) and the codec its packets go with.
  std::optional<std::size_t> local_track;
  std::optional<CodecParameters> send_codec;
  // We receive: the codecs the peer may send with, and its sources and track as it announced them.
  bool receive = false;
  std::vector<CodecParameters> receive_codecs;
  std::vector<std::uint32_t> remote_ssrcs;
  std::string remote_stream_id;
  std::string remote_track_id;
  // The id both settled on for the transport-wide sequence number extension, when they did: our packets carry it,
  // and the peer's are reported on.
  std::optional<std::uint8_t> transport_cc_id;
};

// What offer and answer settled.
struct Negotiated {
  bool dtls_client = true;
  sdp::Fingerprint remote_fingerprint;
  bool ice_controlling = false;  // the offerer controls
  std::string remote_ufrag;
  std::string remote_pwd;
  // Both descriptions have a data section: SCTP runs over the DTLS transport. A media-only session has none.
  bool data_channels = false;
  std::uint16_t remote_sctp_port = kDefaultSctpPort;
  std::size_t remote_max_message_size = kDefaultRemoteMaxMessageSize;
  std::vector<NegotiatedMedia> media;
};

// A description that was applied: the candidates it carried, and what the exchange settled when it completed it.
struct Applied {
  std::vector<std::string> candidates;
  std::optional<Negotiated> negotiated;
};

class Negotiation {
 public:
  Negotiation(LocalIdentity local, MediaEngine media);

  // A track to send; only before a description is created. Its codec must be one of the media engine's.
  Status add_track(LocalMedia track);

  // The text is fixed once created: setting it as the local description keeps every byte, so a signature over it
  // stays valid. An offer has a section for each track, in the order added, then the data section.
  Result<SessionDescriptionText> create_offer();
  // Answers each section of the offer, which may have no data section: a media section with a codec in common
  // (the offer's payload types kept) sends the first unused track of its kind, receives what the offer sends, and
  // is refused (port 0) without one.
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
  sdp::MediaSection data_section(std::string mid, sdp::SetupRole setup) const;
  void add_transport(sdp::MediaSection& m, sdp::SetupRole setup) const;
  Negotiated settle(const sdp::SessionDescription& local, const sdp::SessionDescription& remote, bool dtls_client,
                    bool offerer) const;

  const LocalIdentity local_;
  const MediaEngine media_;
  mutable std::mutex mutex_;
  std::vector<LocalMedia> tracks_;
  SignalingState state_ = SignalingState::Stable;
  bool negotiated_ = false;
  bool described_ = false;  // a description was created; tracks are fixed
  std::optional<SessionDescriptionText> local_text_;
  std::optional<sdp::SessionDescription> local_model_;
  std::optional<SessionDescriptionText> remote_text_;
  std::optional<sdp::SessionDescription> remote_model_;
};

}  // namespace zv::rtc

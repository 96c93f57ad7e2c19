#pragma once
// Session descriptions: a small typed model of the SDP subset that peer connections exchange
// (BUNDLE, rtcp-mux, ICE credentials and trickle, DTLS fingerprint and setup role, the data
// channel section), a writer whose output is byte-stable, and a tolerant parser for what a
// foreign peer sends.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/error.hpp"

namespace zv::rtc::sdp {

// Largest description the parser accepts; a real offer with many candidates stays far below.
inline constexpr std::size_t kMaxDescriptionBytes = 256 * 1024;
inline constexpr std::size_t kMaxMediaSections = 32;

enum class SetupRole { ActPass, Active, Passive, HoldConn };
enum class Direction { SendRecv, SendOnly, RecvOnly, Inactive };

std::string_view to_string(SetupRole role);
std::optional<SetupRole> parse_setup_role(std::string_view text);

struct Fingerprint {
  std::string algorithm;  // lower case, e.g. "sha-256"
  std::string value;      // upper-case hexadecimal pairs separated by ':'

  friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
};

// An attribute the model has no field for, kept in order so that it survives a round trip.
struct Attribute {
  std::string name;
  std::optional<std::string> value;  // text after the first ':'

  friend bool operator==(const Attribute&, const Attribute&) = default;
};

// Transport attributes that may stand at session level or inside a media section.
struct TransportAttributes {
  std::optional<std::string> ice_ufrag;
  std::optional<std::string> ice_pwd;
  std::vector<std::string> ice_options;  // e.g. "trickle"
  std::optional<Fingerprint> fingerprint;
  std::optional<SetupRole> setup;

  friend bool operator==(const TransportAttributes&, const TransportAttributes&) = default;
};

struct MediaSection {
  std::string kind;      // "audio", "video", "application"
  std::uint16_t port = 9;
  std::string protocol;  // "UDP/DTLS/SCTP", "UDP/TLS/RTP/SAVPF", ...
  std::vector<std::string> formats;
  std::string connection = "IN IP4 0.0.0.0";  // c= line of the section
  std::optional<std::string> mid;
  TransportAttributes transport;
  bool rtcp_mux = false;
  std::optional<Direction> direction;
  std::optional<std::uint16_t> sctp_port;
  std::optional<std::uint64_t> max_message_size;
  std::vector<std::string> candidates;  // "candidate:..." attribute values
  bool end_of_candidates = false;
  std::vector<Attribute> attributes;

  bool is_data_channel() const;

  friend bool operator==(const MediaSection&, const MediaSection&) = default;
};

struct SessionDescription {
  std::string origin_username = "-";
  std::uint64_t session_id = 0;
  std::uint64_t session_version = 2;
  std::string origin_address = "IN IP4 127.0.0.1";
  std::string session_name = "-";
  std::vector<std::vector<std::string>> bundle_groups;  // mids of each "a=group:BUNDLE"
  bool msid_semantic_wms = false;
  TransportAttributes transport;
  std::vector<Attribute> attributes;
  std::vector<MediaSection> media;

  // The section's value where it has one, else the session-level value.
  std::optional<Fingerprint> fingerprint_of(const MediaSection& m) const;
  std::optional<SetupRole> setup_of(const MediaSection& m) const;
  std::optional<std::string> ice_ufrag_of(const MediaSection& m) const;
  std::optional<std::string> ice_pwd_of(const MediaSection& m) const;
  const MediaSection* data_section() const;
  // The section whose transport all bundled sections share: the first bundled one that is not rejected (the
  // offerer's tagged section), else the first one not rejected; none when every section is rejected.
  const MediaSection* transport_section() const;

  friend bool operator==(const SessionDescription&, const SessionDescription&) = default;
};

// CRLF-terminated SDP text; the same model always yields the same bytes.
std::string write(const SessionDescription& description);

// Accepts LF or CRLF line ends, ignores unknown lines and attributes it cannot use, and refuses
// what it cannot trust: a missing "v=0", oversized input, malformed numbers or fingerprints.
Result<SessionDescription> parse(std::string_view text);

// Fingerprint text "sha-256 AB:CD:..." as it appears after "a=fingerprint:".
Result<Fingerprint> parse_fingerprint(std::string_view text);

}  // namespace zv::rtc::sdp

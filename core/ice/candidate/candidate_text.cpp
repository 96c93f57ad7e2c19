// Reading the candidate-attribute text; writing it is Candidate::marshal.
#include <limits>

#include "core/ice/candidate/candidate.hpp"
#include "core/runtime/text.hpp"

namespace zv::ice {
namespace {

// An unsigned decimal of UInt's width: one optional leading "+", then at least one digit and nothing else.
template <class UInt>
Result<UInt> parse_unsigned(std::string_view field) {
  if (field.empty()) return fail(Error::parse_int(ParseIntKind::Empty));
  if (field.front() == '+') field.remove_prefix(1);
  if (field.empty()) return fail(Error::parse_int(ParseIntKind::InvalidDigit));
  std::uint64_t value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return fail(Error::parse_int(ParseIntKind::InvalidDigit));
  }
  for (char c : field) {
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<UInt>::max()) return fail(Error::parse_int(ParseIntKind::PosOverflow));
  }
  return static_cast<UInt>(value);
}

Error other(ErrorKind name, std::string_view detail) {
  return Error::other(std::string(error_kind_name(name)) + std::string(detail));
}

}  // namespace

Result<CandidatePtr> unmarshal_candidate(std::string_view text) {
  const auto fields = zv::text::split_white_space(text);
  if (fields.size() < 8) {
    return fail(other(ErrorKind::ErrAttributeTooShortIceCandidate, " (" + std::to_string(fields.size()) + ")"));
  }
  CandidateBaseConfig base;
  base.preset_foundation = std::string(fields[0]);
  auto component = parse_unsigned<std::uint16_t>(fields[1]);
  if (!component) return std::unexpected(component.error());
  base.component = *component;
  base.network_name = std::string(fields[2]);
  auto priority = parse_unsigned<std::uint32_t>(fields[3]);
  if (!priority) return std::unexpected(priority.error());
  base.preset_priority = *priority;
  base.address = std::string(fields[4]);
  auto port = parse_unsigned<std::uint16_t>(fields[5]);
  if (!port) return std::unexpected(port.error());
  base.port = *port;
  const std::string_view type_word = fields[7];

  std::string related_address;
  std::uint16_t related_port = 0;
  TcpType tcp_type = TcpType::Unspecified;
  if (fields.size() > 8) {
    if (fields[8] == "raddr") {
      if (fields.size() < 12) return fail(other(ErrorKind::ErrParseRelatedAddr, ": incorrect length"));
      related_address = std::string(fields[9]);
      auto rport = parse_unsigned<std::uint16_t>(fields[11]);
      if (!rport) return std::unexpected(rport.error());
      related_port = *rport;
    } else if (fields[8] == "tcptype") {
      if (fields.size() < 10) return fail(other(ErrorKind::ErrParseType, ": incorrect length"));
      tcp_type = tcp_type_from(fields[9]);
    }
  }

  if (type_word == "host") return CandidateHostConfig{std::move(base), tcp_type}.new_candidate_host();
  if (type_word == "srflx") {
    return CandidateServerReflexiveConfig{std::move(base), std::move(related_address), related_port}
        .new_candidate_server_reflexive();
  }
  if (type_word == "prflx") {
    return CandidatePeerReflexiveConfig{std::move(base), std::move(related_address), related_port}
        .new_candidate_peer_reflexive();
  }
  if (type_word == "relay") {
    return CandidateRelayConfig{std::move(base), std::move(related_address), related_port}.new_candidate_relay();
  }
  return fail(other(ErrorKind::ErrUnknownCandidateType, " (" + std::string(type_word) + ")"));
}

}  // namespace zv::ice

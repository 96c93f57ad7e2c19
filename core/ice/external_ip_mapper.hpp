#pragma once
// Translation of local addresses to their public twins behind a known one-to-one NAT.
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <boost/asio/ip/address.hpp>

#include "core/ice/candidate/candidate.hpp"
#include "core/ice/error.hpp"

namespace zv::ice {

class ExternalIpMapper {
 public:
  // Builds the mapper from entries "external" or "external/local"; none for an empty list. The candidate type
  // must be Unspecified (taken as Host), Host or ServerReflexive (else ErrUnsupportedNat1to1IpCandidateType).
  // ErrInvalidNat1to1IpMapping for an entry that is not one or two IP addresses of one family, or that
  // contradicts an earlier one (a second single address of a family, a single address beside mapped ones, a
  // local address mapped twice).
  static Result<std::optional<ExternalIpMapper>> create(std::span<const std::string> ips, CandidateType type);

  // The external address for a local address text: the family's single address when there is one, else the
  // entry of the address (compared in canonical form). ErrInvalidNat1to1IpMapping for a text that is not an IP
  // address, ErrExternalMappedIpNotFound when the family has no entry for it.
  Result<boost::asio::ip::address> find_external_ip(std::string_view local_ip) const;

  CandidateType candidate_type() const { return candidate_type_; }

 private:
  struct Table {
    std::optional<boost::asio::ip::address> single;
    std::map<std::string, boost::asio::ip::address> by_local;
  };

  Table ipv4_;
  Table ipv6_;
  CandidateType candidate_type_ = CandidateType::Host;
};

}  // namespace zv::ice

#include "core/ice/external_ip_mapper.hpp"

namespace zv::ice {
namespace {

std::optional<boost::asio::ip::address> parse_ip(std::string_view text) {
  boost::system::error_code ec;
  const auto ip = boost::asio::ip::make_address(text, ec);
  if (ec) return std::nullopt;
  return ip;
}

}  // namespace

Result<std::optional<ExternalIpMapper>> ExternalIpMapper::create(std::span<const std::string> ips, CandidateType type) {
  if (ips.empty()) return std::optional<ExternalIpMapper>{};
  if (type == CandidateType::Unspecified) type = CandidateType::Host;
  if (type != CandidateType::Host && type != CandidateType::ServerReflexive) {
    return fail(ErrorKind::ErrUnsupportedNat1to1IpCandidateType);
  }
  ExternalIpMapper mapper;
  mapper.candidate_type_ = type;
  for (const std::string& entry : ips) {
    const auto slash = entry.find('/');
    const std::string_view external_text = std::string_view(entry).substr(0, slash);
    const auto external = parse_ip(external_text);
    if (!external) return fail(ErrorKind::ErrInvalidNat1to1IpMapping);
    Table& table = external->is_v4() ? mapper.ipv4_ : mapper.ipv6_;
    if (slash == std::string::npos) {
      if (table.single || !table.by_local.empty()) return fail(ErrorKind::ErrInvalidNat1to1IpMapping);
      table.single = external;
      continue;
    }
    const std::string_view local_text = std::string_view(entry).substr(slash + 1);
    const auto local = local_text.find('/') == std::string_view::npos ? parse_ip(local_text) : std::nullopt;
    if (!local || local->is_v4() != external->is_v4() || table.single) {
      return fail(ErrorKind::ErrInvalidNat1to1IpMapping);
    }
    if (!table.by_local.emplace(local->to_string(), *external).second) {
      return fail(ErrorKind::ErrInvalidNat1to1IpMapping);
    }
  }
  return std::optional<ExternalIpMapper>(std::move(mapper));
}

Result<boost::asio::ip::address> ExternalIpMapper::find_external_ip(std::string_view local_ip) const {
  const auto ip = parse_ip(local_ip);
  if (!ip) return fail(ErrorKind::ErrInvalidNat1to1IpMapping);
  const Table& table = ip->is_v4() ? ipv4_ : ipv6_;
  if (table.single) return *table.single;
  const auto it = table.by_local.find(ip->to_string());
  if (it == table.by_local.end()) return fail(ErrorKind::ErrExternalMappedIpNotFound);
  return it->second;
}

}  // namespace zv::ice

#include <gtest/gtest.h>

#include "core/ice/external_ip_mapper.hpp"

namespace zv::ice {
namespace {

using boost::asio::ip::make_address;

Result<std::optional<ExternalIpMapper>> build(std::vector<std::string> ips, CandidateType type = CandidateType::Host) {
  return ExternalIpMapper::create(ips, type);
}

TEST(ExternalIpMapper, RefusesContradictoryLists) {
  struct Case {
    std::vector<std::string> ips;
    CandidateType type;
    ErrorKind kind;
  };
  const Case cases[] = {
      {{"203.0.113.9"}, CandidateType::Relay, ErrorKind::ErrUnsupportedNat1to1IpCandidateType},
      {{"203.0.113.9"}, CandidateType::PeerReflexive, ErrorKind::ErrUnsupportedNat1to1IpCandidateType},
      {{"203.0.113.9", "203.0.113.10"}, CandidateType::Host, ErrorKind::ErrInvalidNat1to1IpMapping},
      {{"203.0.113.9/192.168.1.5", "203.0.113.9"}, CandidateType::Host, ErrorKind::ErrInvalidNat1to1IpMapping},
      {{"203.0.113.9", "203.0.113.9/192.168.1.5"}, CandidateType::Host, ErrorKind::ErrInvalidNat1to1IpMapping},
      {{"2001:db8::9/192.168.1.5"}, CandidateType::Host, ErrorKind::ErrInvalidNat1to1IpMapping},
      {{"203.0.113.9/192.168.1.5/1.2.3.4"}, CandidateType::Host, ErrorKind::ErrInvalidNat1to1IpMapping},
      {{"public"}, CandidateType::Host, ErrorKind::ErrInvalidNat1to1IpMapping},
      {{"203.0.113.9/"}, CandidateType::Host, ErrorKind::ErrInvalidNat1to1IpMapping},
      {{"203.0.113.9/10.0.0.1", "203.0.113.10/10.0.0.1"}, CandidateType::Host, ErrorKind::ErrInvalidNat1to1IpMapping},
  };
  for (const Case& c : cases) {
    const auto mapper = build(c.ips, c.type);
    ASSERT_FALSE(mapper) << c.ips.front();
    EXPECT_EQ(mapper.error().kind(), c.kind) << c.ips.front();
  }
  EXPECT_FALSE(*build({}));
}

TEST(ExternalIpMapper, TranslatesBySingleAddressOrByEntry) {
  const auto single = **build({"203.0.113.9", "2001:db8::9/fd00::5"}, CandidateType::Unspecified);
  EXPECT_EQ(single.candidate_type(), CandidateType::Host);
  EXPECT_EQ(single.find_external_ip("198.51.100.77"), make_address("203.0.113.9"));  // any IPv4 text
  EXPECT_EQ(single.find_external_ip("fd00:0:0:0:0:0:0:5"), make_address("2001:db8::9"));  // canonical form
  EXPECT_EQ(single.find_external_ip("fd00::6").error(), Error(ErrorKind::ErrExternalMappedIpNotFound));
  EXPECT_EQ(single.find_external_ip("not-an-ip").error(), Error(ErrorKind::ErrInvalidNat1to1IpMapping));

  const auto mapped = **build({"203.0.113.9/10.77.0.1", "203.0.113.10/10.77.0.2"}, CandidateType::ServerReflexive);
  EXPECT_EQ(mapped.find_external_ip("10.77.0.2"), make_address("203.0.113.10"));
  EXPECT_EQ(mapped.find_external_ip("10.77.0.3").error(), Error(ErrorKind::ErrExternalMappedIpNotFound));
  EXPECT_EQ(mapped.find_external_ip("::1").error(), Error(ErrorKind::ErrExternalMappedIpNotFound));
}

}  // namespace
}  // namespace zv::ice

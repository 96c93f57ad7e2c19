#include <gtest/gtest.h>

#include "core/ice/candidate/candidate.hpp"

namespace zv::ice {
namespace {

TEST(CandidateText, ReadsTheExamplesBack) {
  for (const char* line : {"1989470410 1 udp 2130706431 192.0.2.10 50000 typ host",
                           "3993743021 1 udp 1694498815 203.0.113.7 6000 typ srflx raddr 192.0.2.10 rport 50000",
                           "3743491611 1 tcp 2124414975 192.0.2.10 9 typ host tcptype passive",
                           "1 1 udp 16777215 203.0.113.9 3478 typ relay raddr 192.0.2.10 rport 50000",
                           "2 1 udp 1862270975 2001:db8::3 7 typ prflx raddr 2001:db8::4 rport 8"}) {
    const auto c = unmarshal_candidate(line);
    ASSERT_TRUE(c) << line << ": " << c.error().text();
    EXPECT_EQ((*c)->marshal(), line);
    const auto again = unmarshal_candidate((*c)->marshal());
    ASSERT_TRUE(again);
    EXPECT_TRUE((*again)->equal(**c));
    EXPECT_NE((*again)->id(), (*c)->id());
  }
}

TEST(CandidateText, FieldsAndExtensions) {
  const auto tcp_then_raddr = unmarshal_candidate("f 1 tcp 5 192.0.2.10 9 typ host tcptype so raddr 192.0.2.1 rport 1");
  EXPECT_EQ((*tcp_then_raddr)->tcp_type(), TcpType::SimultaneousOpen);
  EXPECT_FALSE((*tcp_then_raddr)->related_address());
  const auto raddr_then_tcp =
      unmarshal_candidate("f 1 tcp 5 192.0.2.10 9 typ srflx raddr 192.0.2.1 x 1 tcptype active");
  EXPECT_EQ((*raddr_then_tcp)->tcp_type(), TcpType::Unspecified);
  EXPECT_EQ((*raddr_then_tcp)->related_address(), (CandidateRelatedAddress{"192.0.2.1", 1}));

  const auto spaced = unmarshal_candidate(" \tf\t1  udp 0 192.0.2.10 +5000 notyp host generation 0 network-id 1\r\n");
  ASSERT_TRUE(spaced) << spaced.error().text();
  EXPECT_EQ((*spaced)->port(), 5000);
  EXPECT_EQ((*spaced)->priority(), 2130706431u);  // 0 means computed
  EXPECT_EQ((*spaced)->foundation(), "f");
  EXPECT_FALSE((*spaced)->related_address());

  const auto bare_srflx = unmarshal_candidate("f 1 udp 5 192.0.2.10 9 typ srflx");
  EXPECT_EQ((*bare_srflx)->related_address(), (CandidateRelatedAddress{"", 0}));
  // The empty related address is not written, so the line reads back into an equal candidate.
  EXPECT_EQ((*bare_srflx)->marshal(), "f 1 udp 5 192.0.2.10 9 typ srflx");
  EXPECT_TRUE((*unmarshal_candidate((*bare_srflx)->marshal()))->equal(**bare_srflx));

  const auto mdns = unmarshal_candidate("f 1 udp 5 a1b2.local 9 typ host");
  EXPECT_EQ((*mdns)->address(), "a1b2.local");
}

TEST(CandidateText, RefusesBadLines) {
  struct Case {
    const char* line;
    Error error;
  };
  const Case cases[] = {
      {"f 1 udp 5 192.0.2.10 9 typ", Error::other("ErrAttributeTooShortIceCandidate (7)")},
      {"", Error::other("ErrAttributeTooShortIceCandidate (0)")},
      {"f 1 udp 5 192.0.2.10 9 typ HOST", Error::other("ErrUnknownCandidateType (HOST)")},
      {"f 1 udp 5 192.0.2.10 -1 typ host", Error::parse_int(ParseIntKind::InvalidDigit)},
      {"f 1 udp 5 192.0.2.10 65536 typ host", Error::parse_int(ParseIntKind::PosOverflow)},
      {"f 1 udp 5 192.0.2.10 + typ host", Error::parse_int(ParseIntKind::InvalidDigit)},
      {"f 1 udp 5 192.0.2.10 ++1 typ host", Error::parse_int(ParseIntKind::InvalidDigit)},
      {"f 65536 udp 5 192.0.2.10 1 typ host", Error::parse_int(ParseIntKind::PosOverflow)},
      {"f 1 udp 4294967296 192.0.2.10 1 typ host", Error::parse_int(ParseIntKind::PosOverflow)},
      {"f 1 udp 5x 192.0.2.10 1 typ host", Error::parse_int(ParseIntKind::InvalidDigit)},
      {"f 1 udp 5 192.0.2.10 1 typ srflx raddr 192.0.2.1 rport", Error::other("ErrParseRelatedAddr: incorrect length")},
      {"f 1 udp 5 192.0.2.10 1 typ srflx raddr 192.0.2.1 rport 70000", Error::parse_int(ParseIntKind::PosOverflow)},
      {"f 1 tcp 5 192.0.2.10 1 typ host tcptype", Error::other("ErrParseType: incorrect length")},
      {"f 1 sctp 5 192.0.2.10 1 typ host", Error(ErrorKind::ErrDetermineNetworkType)},
      {"f 1 udp 5 example.com 1 typ host", Error::parse_ip("invalid IP address syntax")},
      {"f 1 udp 5 example.com 1 typ relay raddr 192.0.2.1 rport 1", Error(ErrorKind::ErrAddressParseFailed)},
      {"f 1 udp 5 a1b2.local 1 typ srflx", Error(ErrorKind::ErrAddressParseFailed)},
  };
  for (const Case& c : cases) {
    const auto result = unmarshal_candidate(c.line);
    ASSERT_FALSE(result) << c.line;
    EXPECT_EQ(result.error(), c.error) << c.line << ": " << result.error().text();
  }
}

}  // namespace
}  // namespace zv::ice

#include <gtest/gtest.h>

#include "core/ice/candidate/candidate.hpp"
#include "core/ice/candidate/candidate_pair.hpp"

namespace zv::ice {
namespace {

CandidatePtr host_candidate(std::string network, std::string address, std::uint16_t port, std::uint16_t component = 1,
                  TcpType tcp = TcpType::Unspecified, std::uint32_t preset = 0) {
  return *CandidateHostConfig{{"", std::move(network), std::move(address), port, component, preset, ""}, tcp}
              .new_candidate_host();
}

CandidatePtr srflx(std::string address, std::uint16_t port, std::string raddr, std::uint16_t rport,
                   std::string network = "udp") {
  return *CandidateServerReflexiveConfig{{"", std::move(network), std::move(address), port, 1, 0, ""},
                                         std::move(raddr), rport}
              .new_candidate_server_reflexive();
}

CandidatePtr of_type(CandidateType type, std::string network, TcpType tcp) {
  CandidateBaseConfig base{"", std::move(network), "192.0.2.10", 9, 1, 0, ""};
  switch (type) {
    case CandidateType::Host: return *CandidateHostConfig{base, tcp}.new_candidate_host();
    case CandidateType::ServerReflexive:
      return *CandidateServerReflexiveConfig{base, "192.0.2.1", 1}.new_candidate_server_reflexive();
    case CandidateType::PeerReflexive:
      return *CandidatePeerReflexiveConfig{base, "192.0.2.1", 1}.new_candidate_peer_reflexive();
    case CandidateType::Relay: return *CandidateRelayConfig{base, "192.0.2.1", 1}.new_candidate_relay();
    case CandidateType::Unspecified: break;
  }
  return nullptr;
}

TEST(Candidate, PrioritiesByTypeAndTransport) {
  struct Case {
    CandidateType type;
    const char* network;
    TcpType tcp;
    std::uint32_t priority;
  };
  const Case cases[] = {
      {CandidateType::Host, "udp", TcpType::Unspecified, 2130706431},
      {CandidateType::PeerReflexive, "udp", TcpType::Unspecified, 1862270975},
      {CandidateType::ServerReflexive, "udp", TcpType::Unspecified, 1694498815},
      {CandidateType::Relay, "udp", TcpType::Unspecified, 16777215},
      {CandidateType::Host, "tcp", TcpType::Active, 2128609279},
      {CandidateType::Host, "tcp", TcpType::Passive, 2124414975},
      {CandidateType::Host, "tcp", TcpType::SimultaneousOpen, 2120220671},
      {CandidateType::Host, "tcp", TcpType::Unspecified, (126u << 24) + (8191u << 8) + 255},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(of_type(c.type, c.network, c.tcp)->priority(), c.priority)
        << to_text(c.type) << " " << c.network << " " << to_text(c.tcp);
  }
  // Reflexive TCP candidates prefer simultaneous-open: they carry no TCP type from the constructors, so use
  // the local preference table directly through a host/relay vs reflexive comparison of the same words.
  EXPECT_EQ(of_type(CandidateType::ServerReflexive, "tcp", TcpType::Unspecified)->local_preference(), 8191);
  Candidate::Init so;
  so.network_type = NetworkType::Tcp4;
  so.candidate_type = CandidateType::PeerReflexive;
  so.tcp_type = TcpType::SimultaneousOpen;
  EXPECT_EQ(Candidate(so).local_preference(), 57343);
  so.candidate_type = CandidateType::Unspecified;
  EXPECT_EQ(Candidate(so).local_preference(), 8191);

  EXPECT_EQ(host_candidate("udp", "192.0.2.10", 1, 0)->priority(), 2130706432u);  // component 0 carries into the local bits
  EXPECT_EQ(host_candidate("udp", "192.0.2.10", 1, 1, TcpType::Unspecified, 42)->priority(), 42u);
  EXPECT_EQ((CandidateRelayConfig{{"", "udp", "203.0.113.1", 1, 1, kRelayTlsPriority, ""}, "", 0})
                .new_candidate_relay()
                .value()
                ->priority(),
            4194559u);
}

TEST(Candidate, FoundationHashesTypeAddressAndNetwork) {
  EXPECT_EQ(host_candidate("udp", "192.0.2.10", 50000)->foundation(), "1989470410");
  // Port, component and TCP type do not enter it.
  EXPECT_EQ(host_candidate("udp", "192.0.2.10", 1, 2)->foundation(), "1989470410");
  EXPECT_NE(host_candidate("tcp", "192.0.2.10", 50000)->foundation(), "1989470410");
  EXPECT_EQ((CandidateHostConfig{{"", "udp", "192.0.2.10", 1, 1, 0, "fixed"}, TcpType::Unspecified}).new_candidate_host().value()->foundation(),
            "fixed");
}

TEST(Candidate, TextAndMarshalForms) {
  const auto h = host_candidate("udp", "192.0.2.10", 50000);
  EXPECT_EQ(h->text(), "udp4 host 192.0.2.10:50000");
  EXPECT_EQ(h->marshal(), "1989470410 1 udp 2130706431 192.0.2.10 50000 typ host");
  const auto s = srflx("203.0.113.7", 6000, "192.0.2.10", 50000);
  EXPECT_EQ(s->text(), "udp4 srflx 203.0.113.7:6000 related 192.0.2.10:50000");
  EXPECT_EQ(s->marshal(), "3993743021 1 udp 1694498815 203.0.113.7 6000 typ srflx raddr 192.0.2.10 rport 50000");
  EXPECT_EQ(host_candidate("tcp", "192.0.2.10", 9, 1, TcpType::Passive)->marshal(),
            "3743491611 1 tcp 2124414975 192.0.2.10 9 typ host tcptype passive");
}

TEST(Candidate, EqualityIgnoresIdComponentAndPriority) {
  EXPECT_TRUE(host_candidate("udp", "192.0.2.10", 1, 1)->equal(*host_candidate("udp", "192.0.2.10", 1, 2, TcpType::Unspecified, 7)));
  EXPECT_FALSE(host_candidate("udp", "2001:db8::1", 1)->equal(*host_candidate("udp", "2001:DB8::1", 1)));
  EXPECT_FALSE(host_candidate("udp", "192.0.2.10", 1)->equal(*host_candidate("udp", "192.0.2.10", 2)));
  EXPECT_FALSE(srflx("192.0.2.10", 1, "", 0)->equal(*srflx("192.0.2.10", 1, "", 1)));
  EXPECT_FALSE(srflx("192.0.2.10", 1, "", 0)->equal(*host_candidate("udp", "192.0.2.10", 1)));
}

TEST(Candidate, ConstructorsCheckAddressAndNetworkWord) {
  EXPECT_EQ(srflx("2001:db8::5", 1, "", 0, "UDP")->network_type(), NetworkType::Udp6);
  EXPECT_EQ(srflx("2001:db8::5", 1, "", 0)->related_address(), (CandidateRelatedAddress{"", 0}));
  EXPECT_EQ((CandidateServerReflexiveConfig{{"", "ud", "192.0.2.1", 1, 1, 0, ""}, "", 0}).new_candidate_server_reflexive().error(),
            Error(ErrorKind::ErrDetermineNetworkType));
  EXPECT_EQ((CandidateRelayConfig{{"", "udp", "relay.example", 1, 1, 0, ""}, "", 0}).new_candidate_relay().error(),
            Error(ErrorKind::ErrAddressParseFailed));
  EXPECT_EQ((CandidateHostConfig{{"", "udp", "host.example", 1, 1, 0, ""}, TcpType::Unspecified}).new_candidate_host().error().kind(),
            ErrorKind::ParseIp);
  const auto mdns = host_candidate("udp", "a1b2.local", 5000);
  EXPECT_EQ(mdns->network_type(), NetworkType::Udp4);
  EXPECT_EQ(mdns->address(), "a1b2.local");
  EXPECT_TRUE(mdns->id().starts_with("candidate:"));
  EXPECT_FALSE(mdns->related_address());
}

TEST(Candidate, SetIpDerivesTheNetworkTypeFromTheWord) {
  const auto c = host_candidate("UDP", "a1b2.local", 5000);
  ASSERT_TRUE(c->set_ip(boost::asio::ip::make_address("2001:db8::7")));
  EXPECT_EQ(c->network_type(), NetworkType::Udp6);
  EXPECT_EQ(c->addr(), (SocketAddress{boost::asio::ip::make_address("2001:db8::7"), 5000}));
  EXPECT_EQ(c->address(), "a1b2.local");
  const auto reflexive = srflx("192.0.2.1", 1, "", 0);  // keeps no network word
  EXPECT_EQ(reflexive->set_ip(boost::asio::ip::make_address("192.0.2.2")).error(),
            Error(ErrorKind::ErrDetermineNetworkType));
  EXPECT_EQ(reflexive->addr().ip, boost::asio::ip::make_address("192.0.2.1"));
}

TEST(Candidate, IsAtTheSourceWhoseIpTextIsItsAddressText) {
  const SocketAddress v4{boost::asio::ip::make_address("192.0.2.10"), 5000};
  const SocketAddress v6{boost::asio::ip::make_address("2001:db8::7"), 5000};
  struct Case {
    const char* address;
    std::uint16_t port;
    const SocketAddress& source;
    bool at;
  } cases[] = {
      {"192.0.2.10", 5000, v4, true},
      {"192.0.2.10", 5001, v4, false},
      {"192.0.2.11", 5000, v4, false},
      {"2001:db8::7", 5000, v6, true},
      {"2001:DB8::7", 5000, v6, false},  // the same IP written otherwise is another address text
      {"2001:db8:0::7", 5000, v6, false},
      {"192.0.2.10", 5000, v6, false},
  };
  for (const auto& c : cases) EXPECT_EQ(host_candidate("udp", c.address, c.port)->is_at(c.source), c.at) << c.address;
  // A name stays a name, also once resolved.
  const auto mdns = host_candidate("udp", "a1b2.local", 5000);
  ASSERT_TRUE(mdns->set_ip(v4.ip));
  EXPECT_FALSE(mdns->is_at(v4));
}

TEST(Candidate, SeenStampsOneClock) {
  const auto c = host_candidate("udp", "192.0.2.10", 1);
  EXPECT_EQ(c->last_sent(), std::chrono::system_clock::time_point{});
  c->seen(true);
  EXPECT_GT(c->last_sent(), std::chrono::system_clock::time_point{});
  EXPECT_EQ(c->last_received(), std::chrono::system_clock::time_point{});
}

TEST(CandidatePair, PriorityIsTheSameFromBothSides) {
  const auto h = host_candidate("udp", "192.0.2.10", 50000);
  const auto s = srflx("203.0.113.7", 6000, "198.51.100.2", 41000);
  const CandidatePair controlling(h, s, true);
  const CandidatePair controlled(s, h, false);
  EXPECT_EQ(controlling.priority(), 7277816996102668288u);
  EXPECT_EQ(controlled.priority(), 7277816996102668288u);
  EXPECT_EQ(controlling.text(),
            "prio 7277816996102668288 (local, prio 2130706431) udp4 host 192.0.2.10:50000 <-> udp4 srflx "
            "203.0.113.7:6000 related 198.51.100.2:41000 (remote, prio 1694498815)");
  // Swapping the role flag changes only the last term.
  EXPECT_EQ(CandidatePair(h, s, false).priority(), 7277816996102668288u - 1);

  const auto g = std::uint64_t{2130706431};
  EXPECT_EQ(CandidatePair(h, host_candidate("udp", "192.0.2.11", 1), true).priority(), 0xFFFFFFFFull * g + 2 * g);
  const auto top = host_candidate("udp", "192.0.2.12", 1, 1, TcpType::Unspecified, 0xFFFFFFFF);
  EXPECT_EQ(CandidatePair(top, top, true).priority(), ~std::uint64_t{0});
  EXPECT_EQ(CandidatePair(h, s, true), CandidatePair(host_candidate("udp", "192.0.2.10", 50000, 2), s, false));
  EXPECT_EQ(controlling.state.load(), CandidatePairState::Waiting);
  EXPECT_EQ(to_text(CandidatePairState::InProgress), "in-progress");
}

}  // namespace
}  // namespace zv::ice

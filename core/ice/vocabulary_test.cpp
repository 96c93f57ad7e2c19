// Roles, states, TCP and network types, control attributes and random credentials.
#include <gtest/gtest.h>

#include <set>

#include "core/ice/control.hpp"
#include "core/ice/network_type.hpp"
#include "core/ice/rand.hpp"
#include "core/ice/state.hpp"
#include "core/ice/tcp_type.hpp"

namespace zv::ice {
namespace {

TEST(Vocabulary, TextForms) {
  EXPECT_EQ(to_text(Role::Controlling), "controlling");
  EXPECT_EQ(to_text(Role::Unspecified), "unspecified");
  EXPECT_EQ(to_text(ConnectionState::Connected), "Connected");
  EXPECT_EQ(to_text(ConnectionState::Closed), "Closed");
  EXPECT_EQ(to_text(GatheringState::New), "new");
  EXPECT_EQ(to_text(TcpType::SimultaneousOpen), "so");
  EXPECT_EQ(to_text(NetworkType::Udp6), "udp6");
  EXPECT_EQ(network_short(NetworkType::Tcp4), "tcp");
  EXPECT_EQ(network_short(NetworkType::Unspecified), "Unspecified");
  EXPECT_EQ(supported_network_types(), (std::vector<NetworkType>{NetworkType::Udp4, NetworkType::Udp6}));
}

TEST(Vocabulary, TcpTypeWordsAreExact) {
  const std::pair<const char*, TcpType> cases[] = {
      {"active", TcpType::Active},   {"passive", TcpType::Passive},  {"so", TcpType::SimultaneousOpen},
      {"Active", TcpType::Unspecified}, {"SO", TcpType::Unspecified}, {"", TcpType::Unspecified},
  };
  for (const auto& [word, type] : cases) EXPECT_EQ(tcp_type_from(word), type) << word;
}

TEST(Vocabulary, NetworkTypeFromWordAndFamily) {
  const auto v4 = boost::asio::ip::make_address("192.0.2.1");
  const auto v6 = boost::asio::ip::make_address("2001:db8::1");
  EXPECT_EQ(determine_network_type("UDP", v6), NetworkType::Udp6);
  EXPECT_EQ(determine_network_type("udp4", v4), NetworkType::Udp4);
  EXPECT_EQ(determine_network_type("tcp", v4), NetworkType::Tcp4);
  EXPECT_EQ(determine_network_type("ud", v4), std::unexpected(Error(ErrorKind::ErrDetermineNetworkType)));
  EXPECT_EQ(determine_network_type("sctp", v4), std::unexpected(Error(ErrorKind::ErrDetermineNetworkType)));
}

TEST(Vocabulary, ControlAttributesCarryTheTieBreakerBigEndian) {
  const stun::TransactionId id{};
  auto m = stun::Message::create(stun::MessageType{}, id);
  ASSERT_TRUE((AttrControl{Role::Controlling, 0x0102030405060708}.add_to(m)));
  ASSERT_TRUE((AttrControl{Role::Controlled, 1}.add_to(m)));
  const auto controlling = m.get(stun::AttrType::IceControlling);
  EXPECT_EQ(std::vector<std::uint8_t>(controlling->begin(), controlling->end()),
            (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_TRUE(has_controlling(m));
  EXPECT_TRUE(has_controlled(m));
  EXPECT_EQ(m.raw().size(), 20u + 2 * 12);
  EXPECT_FALSE(has_controlling(stun::Message::create(stun::MessageType{}, id)));
}

TEST(Vocabulary, RandomCredentialsUseTheirAlphabets) {
  auto only_from = [](const std::string& s, std::string_view alphabet) {
    return s.find_first_not_of(alphabet) == std::string::npos;
  };
  std::set<std::string> seen;
  bool symbol = false;
  for (int i = 0; i < 50; ++i) {
    const auto ufrag = generate_ufrag();
    const auto pwd = generate_pwd();
    const auto id = generate_cand_id();
    EXPECT_EQ(ufrag.size(), 16u);
    EXPECT_TRUE(only_from(ufrag, kRunesAlpha)) << ufrag;
    EXPECT_EQ(pwd.size(), 32u);
    EXPECT_TRUE(only_from(pwd, kRunesAlpha)) << pwd;
    ASSERT_EQ(id.size(), 42u);
    EXPECT_TRUE(id.starts_with("candidate:"));
    EXPECT_TRUE(only_from(id.substr(10), kRunesCandidateId)) << id;
    symbol = symbol || id.substr(10).find_first_of("/+0123456789") != std::string::npos;
    seen.insert(pwd);
  }
  EXPECT_EQ(seen.size(), 50u);
  EXPECT_TRUE(symbol);  // 50 ids of 32 characters: digits or symbols appear
}

}  // namespace
}  // namespace zv::ice

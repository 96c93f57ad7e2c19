#pragma once
// The transport and address family of a candidate.
#include <cstdint>
#include <string_view>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "core/ice/error.hpp"

namespace zv::ice {

enum class NetworkType : std::uint8_t { Unspecified = 0, Udp4 = 1, Udp6 = 2, Tcp4 = 3, Tcp6 = 4 };

// "unspecified", "udp4", "udp6", "tcp4", "tcp6".
std::string_view to_text(NetworkType type);
// The transport word: "udp", "tcp", or "Unspecified".
std::string_view network_short(NetworkType type);

bool is_ipv4(NetworkType type);
bool is_ipv6(NetworkType type);
bool is_tcp(NetworkType type);

// Udp4 then Udp6: the TCP types are not gathered by default.
std::vector<NetworkType> supported_network_types();

// The network type of a transport word ("udp", "UDP", "tcp4", ...: only its first three letters, lower-cased,
// count) and an address family; ErrDetermineNetworkType for any other word.
Result<NetworkType> determine_network_type(std::string_view network_word, const boost::asio::ip::address& ip);

}  // namespace zv::ice

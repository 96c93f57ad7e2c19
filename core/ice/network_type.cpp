#include "core/ice/network_type.hpp"

#include "core/runtime/text.hpp"

namespace zv::ice {

std::string_view to_text(NetworkType type) {
  switch (type) {
    case NetworkType::Unspecified: return "unspecified";
    case NetworkType::Udp4: return "udp4";
    case NetworkType::Udp6: return "udp6";
    case NetworkType::Tcp4: return "tcp4";
    case NetworkType::Tcp6: return "tcp6";
  }
  return "unspecified";
}

std::string_view network_short(NetworkType type) {
  switch (type) {
    case NetworkType::Udp4:
    case NetworkType::Udp6: return "udp";
    case NetworkType::Tcp4:
    case NetworkType::Tcp6: return "tcp";
    case NetworkType::Unspecified: break;
  }
  return "Unspecified";
}

bool is_ipv4(NetworkType type) { return type == NetworkType::Udp4 || type == NetworkType::Tcp4; }
bool is_ipv6(NetworkType type) { return type == NetworkType::Udp6 || type == NetworkType::Tcp6; }
bool is_tcp(NetworkType type) { return type == NetworkType::Tcp4 || type == NetworkType::Tcp6; }

std::vector<NetworkType> supported_network_types() { return {NetworkType::Udp4, NetworkType::Udp6}; }

Result<NetworkType> determine_network_type(std::string_view network_word, const boost::asio::ip::address& ip) {
  const std::string word = text::ascii_lower(network_word.substr(0, 3));
  if (word == "udp") return ip.is_v4() ? NetworkType::Udp4 : NetworkType::Udp6;
  if (word == "tcp") return ip.is_v4() ? NetworkType::Tcp4 : NetworkType::Tcp6;
  return fail(ErrorKind::ErrDetermineNetworkType);
}

}  // namespace zv::ice

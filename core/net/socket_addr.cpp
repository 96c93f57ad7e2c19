#include "core/net/socket_addr.hpp"

#include <charconv>

namespace zv::net {

std::string addr_text(const SocketAddr& addr) {
  const std::string ip = addr.ip.to_string();
  const std::string port = std::to_string(addr.port);
  return addr.ip.is_v6() ? "[" + ip + "]:" + port : ip + ":" + port;
}

IoResult<SocketAddr> parse_socket_addr(std::string_view text) {
  auto bad = [&] { return std::unexpected(IoError{IoErrorKind::AddrParse, "invalid socket address syntax"}); };
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return bad();
  std::string_view host = text.substr(0, colon);
  const std::string_view port_text = text.substr(colon + 1);
  const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  if (bracketed) host = host.substr(1, host.size() - 2);
  std::uint16_t port = 0;
  auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (ec != std::errc() || end != port_text.data() + port_text.size() || port_text.empty()) return bad();
  boost::system::error_code parse_ec;
  auto ip = boost::asio::ip::make_address(std::string(host), parse_ec);
  if (parse_ec || ip.is_v6() != bracketed) return bad();
  return SocketAddr{ip, port};
}

}  // namespace zv::net

#pragma once
// The kernel's flags of the host's IPv6 addresses, read over rtnetlink, to leave out addresses that cannot
// carry traffic yet or any more (tentative, failed duplicate detection, deprecated).
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <boost/asio/ip/address_v6.hpp>

namespace zv::ice::util {

// The flags (IFA_F_*) that make an address unusable: IFA_F_DADFAILED 0x08, IFA_F_DEPRECATED 0x20,
// IFA_F_TENTATIVE 0x40. Temporary, permanent, stable-privacy and other flags do not disqualify an address.
inline constexpr std::uint32_t kUnusableIpv6Flags = 0x08 | 0x20 | 0x40;

// Belongs to one pass over the interfaces: the netlink socket is opened on the first query (once: a failed
// open is not retried) and the address table read then serves the checker's whole life.
class Ipv6FlagChecker {
 public:
  Ipv6FlagChecker() = default;
  Ipv6FlagChecker(const Ipv6FlagChecker&) = delete;
  Ipv6FlagChecker& operator=(const Ipv6FlagChecker&) = delete;
  ~Ipv6FlagChecker();

  // The address's flags on the interface, or none when the name is not 1 to 15 bytes without a zero byte, the
  // interface or address is unknown, or the kernel cannot be asked.
  std::optional<std::uint32_t> flags(std::string_view interface_name, const boost::asio::ip::address_v6& address);

  // True when flags() has one of kUnusableIpv6Flags; an address whose flags cannot be read counts as usable.
  bool is_unusable(std::string_view interface_name, const boost::asio::ip::address_v6& address);

 private:
  struct Entry {
    unsigned interface_index;
    boost::asio::ip::address_v6::bytes_type address;
    std::uint32_t flags;
  };

  void load();

  int socket_ = -1;
  bool tried_ = false;
  std::vector<Entry> entries_;
};

}  // namespace zv::ice::util

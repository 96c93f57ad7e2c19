#include "core/ice/util/ipv6_flags.hpp"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace zv::ice::util {
namespace {

constexpr std::size_t kMaxInterfaceName = IFNAMSIZ - 1;  // 15 bytes and the terminating zero

bool send_dump_request(int fd, std::uint32_t seq) {
  struct {
    nlmsghdr header;
    ifaddrmsg body;
  } request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
  request.header.nlmsg_type = RTM_GETADDR;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = seq;
  request.body.ifa_family = AF_INET6;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  return sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
         static_cast<ssize_t>(request.header.nlmsg_len);
}

// NLMSG_OK with each length compared in its own type (the macro compares the header's unsigned length with the
// signed count of bytes left, which NLMSG_NEXT may take below zero).
bool message_fits(const nlmsghdr* header, int left) {
  return left >= static_cast<int>(sizeof(nlmsghdr)) && header->nlmsg_len >= sizeof(nlmsghdr) &&
         header->nlmsg_len <= static_cast<unsigned>(left);
}

}  // namespace

Ipv6FlagChecker::~Ipv6FlagChecker() {
  if (socket_ >= 0) close(socket_);
}

void Ipv6FlagChecker::load() {
  tried_ = true;
  socket_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (socket_ < 0) return;
  constexpr std::uint32_t kSeq = 1;
  if (!send_dump_request(socket_, kSeq)) return;
  std::vector<std::uint8_t> buffer(64 * 1024);
  std::vector<Entry> entries;
  for (;;) {
    const ssize_t got = recv(socket_, buffer.data(), buffer.size(), 0);
    if (got <= 0) return;
    int left = static_cast<int>(got);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); message_fits(header, left);
         header = NLMSG_NEXT(header, left)) {
      if (header->nlmsg_seq != kSeq) continue;
      if (header->nlmsg_type == NLMSG_DONE) {
        entries_ = std::move(entries);
        return;
      }
      if (header->nlmsg_type == NLMSG_ERROR) return;
      if (header->nlmsg_type != RTM_NEWADDR || header->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) continue;
      const auto* body = static_cast<const ifaddrmsg*>(NLMSG_DATA(header));
      if (body->ifa_family != AF_INET6) continue;
      Entry entry{body->ifa_index, {}, body->ifa_flags};
      // IFA_LOCAL is the address itself where there is a peer (then IFA_ADDRESS is the peer's); else only
      // IFA_ADDRESS is sent.
      std::optional<boost::asio::ip::address_v6::bytes_type> local, any;
      int attr_left = static_cast<int>(IFA_PAYLOAD(header));
      for (const auto* attr = IFA_RTA(body); RTA_OK(attr, attr_left); attr = RTA_NEXT(attr, attr_left)) {
        const std::size_t length = RTA_PAYLOAD(attr);
        if ((attr->rta_type == IFA_ADDRESS || attr->rta_type == IFA_LOCAL) && length == entry.address.size()) {
          auto& slot = attr->rta_type == IFA_LOCAL ? local : any;
          slot.emplace();
          std::memcpy(slot->data(), RTA_DATA(attr), length);
        } else if (attr->rta_type == IFA_FLAGS && length == sizeof(std::uint32_t)) {
          // The full 32-bit flag word; ifa_flags holds only the low 8 bits.
          std::memcpy(&entry.flags, RTA_DATA(attr), length);
        }
      }
      const bool has_address = local || any;
      if (has_address) entry.address = local ? *local : *any;
      if (has_address) entries.push_back(entry);
    }
  }
}

std::optional<std::uint32_t> Ipv6FlagChecker::flags(std::string_view interface_name,
                                                    const boost::asio::ip::address_v6& address) {
  if (interface_name.empty() || interface_name.size() > kMaxInterfaceName ||
      interface_name.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  if (!tried_) load();
  if (entries_.empty()) return std::nullopt;
  const std::string name(interface_name);
  const unsigned index = if_nametoindex(name.c_str());
  if (index == 0) return std::nullopt;
  const auto bytes = address.to_bytes();
  const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
    return e.interface_index == index && e.address == bytes;
  });
  if (it == entries_.end()) return std::nullopt;
  return it->flags;
}

bool Ipv6FlagChecker::is_unusable(std::string_view interface_name, const boost::asio::ip::address_v6& address) {
  const auto f = flags(interface_name, address);
  return f && (*f & kUnusableIpv6Flags) != 0;
}

}  // namespace zv::ice::util

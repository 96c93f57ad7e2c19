#pragma once
// A minimal multicast DNS responder and querier (RFC 6762, IPv4): it answers A and AAAA questions for the host
// names it was given, and resolves other hosts' ".local" names to an address. An agent opens one when its mDNS mode
// asks for it; the names it answers for are the random names its host candidates carry.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/network_v4.hpp>

#include "core/ice/candidate/candidate.hpp"
#include "core/ice/error.hpp"
#include "core/runtime/clock.hpp"

namespace zv::ice::mdns {

inline constexpr std::string_view kGroupAddress = "224.0.0.251";
inline constexpr std::uint16_t kPort = 5353;
// The lifetime of the answers the responder gives (RFC 6762 section 10: 120 s for address records).
inline constexpr std::uint32_t kAnswerTtl = 120;

// A random version-4 UUID in lower-case hyphenated form followed by ".local".
std::string generate_multicast_dns_name();

// Whether an answer from `source` can have come from the link of an interface with `subnets`: an address of
// one of them (a /32 has no neighbours) or an IPv4 link-local one. Answers from elsewhere are dropped.
bool is_on_link(const boost::asio::ip::address_v4& source, std::span<const boost::asio::ip::network_v4> subnets);

class MulticastDnsConn {
 public:
  // Binds `bind_addr` (an IPv4 address, normally 0.0.0.0:5353; its port is the mDNS port for sending and for
  // telling multicast queriers from one-shot ones), joins the mDNS group on every IPv4 interface that is up and
  // multicast-capable, and starts answering for `local_names`. The interfaces and their addresses are read here,
  // once: later queries and answers use what was found now. Mdns errors: an IPv6 address, a socket that cannot
  // be bound, no interface that joins the group.
  static Result<std::shared_ptr<MulticastDnsConn>> create(const boost::asio::any_io_executor& executor,
                                                          std::shared_ptr<runtime::Clock> clock,
                                                          const SocketAddress& bind_addr,
                                                          std::vector<std::string> local_names);
  // Closes as close() does.
  ~MulticastDnsConn();
  MulticastDnsConn(const MulticastDnsConn&) = delete;
  MulticastDnsConn& operator=(const MulticastDnsConn&) = delete;

  // The first address that an answer gives for `name`. Asks at once on every interface, then again after 1 s,
  // 2 s, 4 s and so on, at most 60 s apart, until an answer arrives. Mdns error "mDNS connection closed" when
  // the connection closes first (or was closed). Aborting the task that waits ends the query.
  boost::asio::awaitable<Result<boost::asio::ip::address>> query(std::string name);

  // Stops answering and ends every query. Later calls do nothing.
  void close();

  SocketAddress local_addr() const;

  struct State;

 private:
  explicit MulticastDnsConn(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace zv::ice::mdns

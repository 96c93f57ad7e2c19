#pragma once
// Server-reflexive gathering: the public address under which each STUN server sees a fresh UDP socket of ours,
// one query per distinct server and UDP network type, with the filters that keep misleading answers out (servers
// whose name resolves into a fake-IP range, slow answers with another address that came through a VPN or proxy
// tunnel) and, with several servers, a priority lowered by the round-trip time.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>

#include "core/ice/url.hpp"
#include "core/runtime/clock.hpp"

namespace zv::ice {

struct GatherParams;

// The wait for the answer to one query, its retransmissions included.
inline constexpr auto STUN_GATHER_TIMEOUT = std::chrono::seconds(3);
inline constexpr std::size_t STUN_READ_BUFFER = 1280;
// The first retransmission interval of a query (RFC 8489), doubled after each send.
inline constexpr auto STUN_INITIAL_RTO = std::chrono::milliseconds(500);
inline constexpr auto DIRECT_RTT_CEILING = std::chrono::milliseconds(100);
inline constexpr auto VPN_EXTRA_RTT = std::chrono::milliseconds(90);
inline constexpr std::int64_t RTT_PRIORITY_CAP_MS = 1500;
inline constexpr std::uint32_t RTT_PRIORITY_STEP = 5120;

// The STUN servers to ask: the URLs over UDP whose scheme is stun or turn, the first of each (host in lower case,
// port).
std::vector<Url> stun_server_list(const std::vector<Url>& urls);

// Addresses that local proxy and VPN software hands out in place of real ones: 198.18.0.0/15, 6.6.0.0/16 and
// 10.10.10.10. IPv6 addresses never are.
bool is_fake_ip(const boost::asio::ip::address& ip);

// 1694498815 lowered by RTT_PRIORITY_STEP per whole millisecond of `rtt`, at most RTT_PRIORITY_CAP_MS of them.
std::uint32_t srflx_priority(runtime::Clock::Duration rtt);

// The answers of one network type so far, shared by its queries.
class SrflxGatherState {
 public:
  enum class Verdict { Keep, Duplicate, VpnProxied };
  struct Judgement {
    Verdict verdict = Verdict::Keep;
    // The fastest answer before this one (for the message on a VPN-proxied answer).
    boost::asio::ip::address fastest_ip;
    runtime::Clock::Duration fastest_rtt{};
  };

  // Judges an answer with public address `ip` after `rtt`, against the answers before it: an address seen before
  // is a duplicate; one that differs from the fastest answer, when that came within DIRECT_RTT_CEILING and this one
  // is at least VPN_EXTRA_RTT slower, went through a tunnel. Every address counts as seen from now on.
  Judgement judge(const boost::asio::ip::address& ip, runtime::Clock::Duration rtt);

 private:
  std::mutex mutex_;
  std::set<boost::asio::ip::address> seen_ips_;
  std::optional<std::pair<boost::asio::ip::address, runtime::Clock::Duration>> fastest_;
};

// The task: one query per distinct server and UDP network type, side by side; ends when all have.
boost::asio::awaitable<void> gather_candidates_srflx(std::shared_ptr<const GatherParams> params);

}  // namespace zv::ice

#include "core/ice/mdns/multicast_dns.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <mutex>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "core/ice/mdns/message.hpp"
#include "core/runtime/oneshot.hpp"
#include "core/runtime/task.hpp"
#include "core/runtime/text.hpp"
#include "core/runtime/trace.hpp"
#include "core/runtime/uuid.hpp"

namespace zv::ice::mdns {
namespace {

namespace asio = boost::asio;
using asio::ip::address;
using asio::ip::address_v4;
using asio::ip::address_v6;
using asio::ip::udp;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

constexpr std::string_view kModule = "ice::mdns";
// A one-shot querier gets answers that it may not cache for long (RFC 6762 section 6.7).
constexpr std::uint32_t kLegacyUnicastTtl = 10;
constexpr runtime::Clock::Duration kFirstRetry = 1s;
constexpr runtime::Clock::Duration kLongestRetry = 60s;

struct Interface {
  unsigned index = 0;
  std::string name;
  std::vector<address_v4> v4;
  std::vector<asio::ip::network_v4> subnets;  // of the v4 addresses, with their netmasks
  std::vector<address_v6> v6;
};

// The IPv4 interfaces that are up and multicast-capable, loopback excluded, with their addresses.
std::vector<Interface> multicast_interfaces() {
  std::vector<Interface> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (const ifaddrs* e = list; e != nullptr; e = e->ifa_next) {
    if (e->ifa_addr == nullptr || (e->ifa_flags & IFF_UP) == 0 || (e->ifa_flags & IFF_MULTICAST) == 0 ||
        (e->ifa_flags & IFF_LOOPBACK) != 0) {
      continue;
    }
    auto it = std::ranges::find(out, std::string_view(e->ifa_name), &Interface::name);
    if (it == out.end()) it = out.insert(out.end(), Interface{if_nametoindex(e->ifa_name), e->ifa_name, {}, {}, {}});
    if (e->ifa_addr->sa_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(e->ifa_addr);
      const address_v4 v4(ntohl(in->sin_addr.s_addr));
      it->v4.push_back(v4);
      if (e->ifa_netmask != nullptr) {
        const std::uint32_t mask = ntohl(reinterpret_cast<const sockaddr_in*>(e->ifa_netmask)->sin_addr.s_addr);
        const std::uint32_t hosts = ~mask;
        if ((hosts & (hosts + 1)) == 0) {  // a contiguous mask: ones, then zeros
          it->subnets.push_back(asio::ip::make_network_v4(v4, static_cast<unsigned short>(std::popcount(mask))));
        }
      }
    } else if (e->ifa_addr->sa_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(e->ifa_addr);
      address_v6::bytes_type bytes;
      std::memcpy(bytes.data(), in6->sin6_addr.s6_addr, bytes.size());
      const address_v6 v6(bytes);
      // An answer carries no scope, so a link-local address would be of no use to the asker.
      if (!v6.is_link_local()) it->v6.push_back(v6);
    }
  }
  freeifaddrs(list);
  std::erase_if(out, [](const Interface& i) { return i.v4.empty() || i.index == 0; });
  return out;
}

std::string key_of(std::string_view name) {
  if (name.ends_with('.')) name.remove_suffix(1);
  return text::ascii_lower(name);
}

Error closed_error() { return Error::mdns("mDNS connection closed"); }

struct Received {
  std::size_t size = 0;
  udp::endpoint from;
  unsigned interface_index = 0;
};

}  // namespace

std::string generate_multicast_dns_name() { return Uuid::new_v4().to_string() + ".local"; }

bool is_on_link(const address_v4& source, std::span<const asio::ip::network_v4> subnets) {
  constexpr std::uint32_t kLinkLocal = 0xA9FE0000;  // 169.254.0.0/16
  if ((source.to_uint() & 0xFFFF0000) == kLinkLocal) return true;
  return std::ranges::any_of(subnets, [&](const asio::ip::network_v4& subnet) {
    const std::uint32_t mask = subnet.netmask().to_uint();
    return subnet.prefix_length() < 32 && (source.to_uint() & mask) == (subnet.address().to_uint() & mask);
  });
}

struct MulticastDnsConn::State {
  struct Pending {
    runtime::OneshotSender<address> answer;
  };

  State(udp::socket s, std::shared_ptr<runtime::Clock> c, std::vector<std::string> n, std::vector<Interface> i)
      : socket(std::move(s)), clock(std::move(c)), names(std::move(n)), interfaces(std::move(i)) {}

  udp::socket socket;
  const std::shared_ptr<runtime::Clock> clock;
  const std::vector<std::string> names;
  const std::vector<Interface> interfaces;
  std::uint16_t port = kPort;
  SocketAddress bound{address_v4::any(), 0};

  // A short lock over the socket's use from tasks on different strands, the pending queries and the flag.
  std::mutex mutex;
  bool closed = false;
  std::multimap<std::string, std::shared_ptr<Pending>> pending;

  void close() {
    std::multimap<std::string, std::shared_ptr<Pending>> dropped;
    {
      std::lock_guard lock(mutex);
      if (closed) return;
      closed = true;
      boost::system::error_code ec;
      socket.close(ec);
      dropped.swap(pending);
    }
    // Dropping the senders wakes every query with no answer.
  }

  // One datagram, without waiting; none when nothing is queued or the socket is closed.
  std::optional<Received> receive(std::span<std::uint8_t> buffer) {
    std::lock_guard lock(mutex);
    if (closed) return std::nullopt;
    sockaddr_in from{};
    iovec iov{buffer.data(), buffer.size()};
    alignas(cmsghdr) std::uint8_t control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof(from);
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    const ssize_t n = recvmsg(socket.native_handle(), &msg, MSG_DONTWAIT);
    if (n < 0) return std::nullopt;
    Received out{static_cast<std::size_t>(n),
                 udp::endpoint(address_v4(ntohl(from.sin_addr.s_addr)), ntohs(from.sin_port)), 0};
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
        in_pktinfo info;
        std::memcpy(&info, CMSG_DATA(c), sizeof(info));
        out.interface_index = static_cast<unsigned>(info.ipi_ifindex);
      }
    }
    if ((msg.msg_flags & MSG_TRUNC) != 0) out.size = 0;  // longer than any message we take: dropped
    return out;
  }

  void send(const Message& message, const udp::endpoint& to, const Interface* on) {
    auto bytes = encode(message);
    if (!bytes) {
      runtime::trace::warn(kModule, "cannot encode mDNS message: " + bytes.error().text());
      return;
    }
    std::lock_guard lock(mutex);
    if (closed) return;
    boost::system::error_code ec;
    if (on != nullptr) socket.set_option(asio::ip::multicast::outbound_interface(on->v4.front()), ec);
    if (!ec) socket.send_to(asio::buffer(*bytes), to, 0, ec);
    if (ec) {
      runtime::trace::debug(kModule, fmt::format("mDNS send to {} failed: {}", to.address().to_string(), ec.message()));
    }
  }

  udp::endpoint group() const { return udp::endpoint(asio::ip::make_address_v4(kGroupAddress), port); }

  void ask(const std::string& name) {
    Message query;
    query.questions.push_back({name, kTypeA, kClassIn, false});
    for (const Interface& i : interfaces) send(query, group(), &i);
  }

  void handle(std::span<const std::uint8_t> bytes, const udp::endpoint& from, unsigned interface_index) {
    auto message = decode(bytes);
    if (!message) {
      runtime::trace::debug(kModule, fmt::format("dropping mDNS message from {}: {}", from.address().to_string(),
                                                 message.error().text()));
      return;
    }
    if (message->is_response()) {
      take_answers(*message, from, interface_index);
    } else {
      answer(*message, from, interface_index);
    }
  }

  void take_answers(const Message& message, const udp::endpoint& from, unsigned interface_index) {
    // Responses come from the mDNS port; anything else is not a responder (RFC 6762 section 6). A responder
    // shares the link it answered on, so an answer from beyond it was routed or forged (section 11).
    if (from.port() != port) return;
    const auto on = std::ranges::find(interfaces, interface_index, &Interface::index);
    if (on == interfaces.end() || !is_on_link(from.address().to_v4(), on->subnets)) {
      runtime::trace::debug(kModule, fmt::format("dropping an mDNS answer from off-link {}", from.address().to_string()));
      return;
    }
    std::vector<std::pair<std::shared_ptr<Pending>, address>> ready;
    {
      std::lock_guard lock(mutex);
      for (const auto* section : {&message.answers, &message.additionals}) {
        for (const Record& r : *section) {
          const auto ip = r.address();
          if (!ip) continue;
          auto [first, last] = pending.equal_range(key_of(r.name));
          for (auto it = first; it != last; ++it) ready.emplace_back(it->second, *ip);
          pending.erase(first, last);
        }
      }
    }
    for (auto& [p, ip] : ready) p->answer.send(ip);
  }

  void answer(const Message& query, const udp::endpoint& from, unsigned interface_index) {
    const auto on = std::ranges::find(interfaces, interface_index, &Interface::index);
    if (on == interfaces.end()) return;
    const bool legacy = from.port() != port;
    Message response;
    response.flags = kFlagResponse | kFlagAuthoritative;
    bool unicast = legacy;
    for (const Question& q : query.questions) {
      const auto name = std::ranges::find_if(names, [&](const std::string& n) { return same_name(n, q.name); });
      if (name == names.end() || (q.klass != kClassIn && q.klass != kClassAny)) continue;
      const std::uint32_t ttl = legacy ? kLegacyUnicastTtl : kAnswerTtl;
      const std::size_t before = response.answers.size();
      if (q.type == kTypeA || q.type == kTypeAny) {
        response.answers.push_back(Record::address_record(*name, on->v4.front(), ttl));
      }
      if ((q.type == kTypeAaaa || q.type == kTypeAny) && !on->v6.empty()) {
        response.answers.push_back(Record::address_record(*name, on->v6.front(), ttl));
      }
      if (response.answers.size() == before) continue;
      unicast = unicast || q.unicast_response;
      if (legacy) response.questions.push_back(q);
    }
    if (response.answers.empty()) return;
    if (legacy) {
      response.id = query.id;  // a one-shot querier matches the answer by it
      for (Record& r : response.answers) r.cache_flush = false;
    }
    send(response, unicast ? from : group(), &*on);
  }
};

Result<std::shared_ptr<MulticastDnsConn>> MulticastDnsConn::create(const asio::any_io_executor& executor,
                                                                   std::shared_ptr<runtime::Clock> clock,
                                                                   const SocketAddress& bind_addr,
                                                                   std::vector<std::string> local_names) {
  if (!bind_addr.ip.is_v4()) return fail(Error::mdns("mDNS over IPv6 is not supported"));
  udp::socket socket(executor);
  const udp::endpoint local(bind_addr.ip, bind_addr.port);
  boost::system::error_code ec;
  socket.open(udp::v4(), ec);
  if (!ec) socket.set_option(udp::socket::reuse_address(true), ec);
  if (!ec) socket.bind(local, ec);
  if (!ec) socket.set_option(asio::ip::multicast::hops(255), ec);
  if (!ec) socket.set_option(asio::ip::multicast::enable_loopback(true), ec);
  if (!ec) {
    const int on = 1;
    if (setsockopt(socket.native_handle(), IPPROTO_IP, IP_PKTINFO, &on, sizeof(on)) != 0) {
      ec.assign(errno, boost::system::system_category());
    }
  }
  if (ec) return fail(Error::mdns("cannot open the mDNS socket: " + ec.message()));

  std::vector<Interface> joined;
  for (Interface& i : multicast_interfaces()) {
    socket.set_option(asio::ip::multicast::join_group(asio::ip::make_address_v4(kGroupAddress), i.v4.front()), ec);
    if (ec) {
      runtime::trace::debug(kModule, fmt::format("cannot join the mDNS group on {}: {}", i.name, ec.message()));
      continue;
    }
    joined.push_back(std::move(i));
  }
  if (joined.empty()) return fail(Error::mdns("no interface could join the mDNS group"));

  auto state = std::make_shared<State>(std::move(socket), std::move(clock), std::move(local_names), std::move(joined));
  state->port = bind_addr.port;
  const auto bound = state->socket.local_endpoint(ec);
  state->bound = SocketAddress{bound.address(), bound.port()};
  auto receive_loop = [](std::shared_ptr<State> s) -> asio::awaitable<void> {
    std::vector<std::uint8_t> buffer(kMaxMessageSize);
    for (;;) {
      auto [wait_ec] = co_await s->socket.async_wait(udp::socket::wait_read, asio::as_tuple(asio::use_awaitable));
      if (wait_ec) co_return;
      for (;;) {
        const auto got = s->receive(buffer);
        if (!got) break;
        s->handle(std::span(buffer.data(), got->size), got->from, got->interface_index);
      }
      std::lock_guard lock(s->mutex);
      if (s->closed) co_return;
    }
  };
  runtime::spawn(executor, receive_loop(state), "mdns receive");
  return std::shared_ptr<MulticastDnsConn>(new MulticastDnsConn(std::move(state)));
}

MulticastDnsConn::~MulticastDnsConn() { close(); }

void MulticastDnsConn::close() { state_->close(); }

SocketAddress MulticastDnsConn::local_addr() const { return state_->bound; }

asio::awaitable<Result<address>> MulticastDnsConn::query(std::string name) {
  const std::shared_ptr<State> state = state_;
  auto [tx, rx] = runtime::oneshot<address>();
  auto pending = std::make_shared<State::Pending>(State::Pending{std::move(tx)});
  const std::string key = key_of(name);
  {
    std::lock_guard lock(state->mutex);
    if (state->closed) co_return fail(closed_error());
    state->pending.emplace(key, pending);
  }
  // However the wait ends (answer, close, an aborted task), the query leaves the table.
  struct Forget {
    State& state;
    const std::string& key;
    const State::Pending* pending;
    ~Forget() {
      std::lock_guard lock(state.mutex);
      auto [first, last] = state.pending.equal_range(key);
      for (auto it = first; it != last; ++it) {
        if (it->second.get() == pending) {
          state.pending.erase(it);
          break;
        }
      }
    }
  } forget{*state, key, pending.get()};
  pending.reset();

  runtime::Clock::Duration wait = kFirstRetry;
  for (;;) {
    state->ask(name);
    const auto outcome = co_await (rx.ready() || state->clock->sleep_for(wait));
    if (auto ip = rx.try_recv()) co_return *ip;
    if (outcome.index() == 0) co_return fail(closed_error());
    wait = std::min(wait * 2, kLongestRetry);
  }
}

}  // namespace zv::ice::mdns

#pragma once
// Name resolution with a time limit, for server addresses that gathering must not wait on for ever.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/net/socket_addr.hpp"
#include "core/runtime/clock.hpp"

namespace zv::ice::util {

// Every address the system gives for `host` (a name or an address literal) and `port`, in its order, within
// `limit` on `clock`. The system's resolver cannot be interrupted: a lookup that outlives the limit finishes in
// the background and its answer is dropped. Fails with the resolver's error (kind other), or with "resolving
// {host} timed out" (timed out).
boost::asio::awaitable<net::IoResult<std::vector<net::SocketAddr>>> resolve_host(boost::asio::any_io_executor executor,
                                                                                 std::shared_ptr<runtime::Clock> clock,
                                                                                 std::string host, std::uint16_t port,
                                                                                 runtime::Clock::Duration limit);

}  // namespace zv::ice::util

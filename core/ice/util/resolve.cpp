#include "core/ice/util/resolve.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/runtime/oneshot.hpp"
#include "core/runtime/task.hpp"

namespace zv::ice::util {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using Addresses = net::IoResult<std::vector<net::SocketAddr>>;

asio::awaitable<void> lookup(std::string host, std::uint16_t port, runtime::OneshotSender<Addresses> answer) {
  asio::ip::tcp::resolver resolver(co_await asio::this_coro::executor);
  auto [ec, results] = co_await resolver.async_resolve(host, std::to_string(port),
                                                       asio::ip::tcp::resolver::numeric_service,
                                                       asio::as_tuple(asio::use_awaitable));
  if (ec) {
    answer.send(std::unexpected(net::IoError{net::IoErrorKind::Other, ec.message()}));
    co_return;
  }
  std::vector<net::SocketAddr> out;
  for (const auto& entry : results) out.push_back(net::SocketAddr{entry.endpoint().address(), entry.endpoint().port()});
  answer.send(std::move(out));
}

}  // namespace

asio::awaitable<Addresses> resolve_host(asio::any_io_executor executor, std::shared_ptr<runtime::Clock> clock,
                                        std::string host, std::uint16_t port, runtime::Clock::Duration limit) {
  boost::system::error_code literal_ec;
  const auto literal = asio::ip::make_address(host, literal_ec);
  if (!literal_ec) co_return std::vector<net::SocketAddr>{net::SocketAddr{literal, port}};
  auto [tx, rx] = runtime::oneshot<Addresses>();
  // Not owned by anyone on purpose: it holds nothing of the caller's, and the system bounds how long it runs.
  runtime::spawn(executor, lookup(host, port, std::move(tx)), "resolve");
  co_await (rx.ready() || clock->sleep_for(limit));
  if (auto answer = rx.try_recv()) co_return std::move(*answer);
  co_return std::unexpected(net::IoError{net::IoErrorKind::TimedOut, "resolving " + host + " timed out"});
}

}  // namespace zv::ice::util
